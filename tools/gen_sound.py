#!/usr/bin/env python3
"""Makes the pack's interface and effect sounds and its music tracks.

Everything is synthesised here from sine, saw and noise sources with a fixed
random seed, so a rerun gives the same samples.  Sounds are written as 16-bit
mono WAV (short interface blips) or Ogg Vorbis (everything else, through
oggenc); music is mono Ogg Vorbis at a low bitrate with ReplayGain comments
computed from the rendered samples (vorbiscomment).

Usage: tools/gen_sound.py [pack directory, default dat]
Needs: python3, oggenc and vorbiscomment (Debian's vorbis-tools).
"""
import array
import math
import os
import random
import subprocess
import sys
import tempfile
import wave

RATE = 22050
TAU = 2.0 * math.pi


def note_hz(n):
    """Frequency of a MIDI note number."""
    return 440.0 * 2.0 ** ((n - 69) / 12.0)


def buf(seconds):
    return [0.0] * int(seconds * RATE)


def env_adsr(i, n, attack, release):
    a = int(attack * RATE) or 1
    r = int(release * RATE) or 1
    if i < a:
        return i / a
    if i > n - r:
        return max(0.0, (n - i) / r)
    return 1.0


def add_tone(out, start, dur, freq, amp, kind="sine", attack=0.01, release=0.05,
             vibrato=0.0, bend=0.0):
    """Mixes one enveloped oscillator into out; bend is octaves over the note."""
    s0 = int(start * RATE)
    n = int(dur * RATE)
    phase = 0.0
    for i in range(n):
        j = s0 + i
        if j >= len(out):
            break
        t = i / RATE
        f = freq * (2.0 ** (bend * i / n)) * (1.0 + vibrato * math.sin(TAU * 5.0 * t))
        phase += f / RATE
        p = phase - math.floor(phase)
        if kind == "sine":
            v = math.sin(TAU * p)
        elif kind == "saw":
            v = 2.0 * p - 1.0
        elif kind == "square":
            v = 1.0 if p < 0.5 else -1.0
        else:  # soft: sine with a little second harmonic
            v = math.sin(TAU * p) + 0.3 * math.sin(2.0 * TAU * p)
        out[j] += amp * v * env_adsr(i, n, attack, release)


def add_noise(out, start, dur, amp, rng, attack=0.005, release=None, lowpass=0.2):
    """Mixes filtered noise with an exponential decay (release None) or an envelope."""
    s0 = int(start * RATE)
    n = int(dur * RATE)
    y = 0.0
    for i in range(n):
        j = s0 + i
        if j >= len(out):
            break
        y += lowpass * (rng.uniform(-1.0, 1.0) - y)
        if release is None:
            e = min(1.0, i / (attack * RATE + 1)) * math.exp(-5.0 * i / n)
        else:
            e = env_adsr(i, n, attack, release)
        out[j] += amp * y * e


def normalise(out, peak=0.8):
    m = max(1e-9, max(abs(v) for v in out))
    k = peak / m
    return [v * k for v in out]


def write_wav(path, samples):
    data = array.array("h", (int(max(-1.0, min(1.0, v)) * 32767) for v in samples))
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


def write_ogg(path, samples, quality, comments=()):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.wav")
        write_wav(src, samples)
        cmd = ["oggenc", "-Q", "-q", str(quality), "-o", path]
        for c in comments:
            cmd += ["-c", c]
        subprocess.run(cmd + [src], check=True)


# --- Effects and interface sounds -------------------------------------------

def snd_target(rng):
    o = buf(0.09)
    add_tone(o, 0, 0.09, 1320, 0.6, "sine", 0.003, 0.04)
    return o


def snd_nav(rng):
    o = buf(0.2)
    add_tone(o, 0.0, 0.08, 880, 0.5, "soft", 0.003, 0.03)
    add_tone(o, 0.09, 0.1, 1175, 0.5, "soft", 0.003, 0.05)
    return o


def snd_click(rng):
    o = buf(0.04)
    add_tone(o, 0, 0.04, 2000, 0.4, "square", 0.001, 0.03)
    add_noise(o, 0, 0.02, 0.3, rng, lowpass=0.6)
    return o


def snd_hail(rng):
    o = buf(0.8)
    for k, n in enumerate((76, 79, 84)):
        add_tone(o, k * 0.15, 0.5, note_hz(n), 0.35, "soft", 0.005, 0.3)
    return o


def snd_jump(rng):
    o = buf(0.6)
    add_tone(o, 0, 0.6, 220, 0.5, "saw", 0.02, 0.2, bend=2.0)
    add_noise(o, 0, 0.6, 0.3, rng)
    return o


def snd_compression(rng):
    # A steady hum that loops without a click: whole cycles of every partial.
    o = buf(1.0)
    for f, a in ((80, 0.4), (160, 0.2), (240, 0.1), (400, 0.05)):
        add_tone(o, 0, 1.0, f, a, "sine", 0.0001, 0.0001)
    return o


def snd_hyper_powerup(rng, dur=3.0):
    o = buf(dur)
    add_tone(o, 0, dur, 110, 0.4, "saw", 0.3, 0.2, bend=2.5)
    add_tone(o, 0, dur, 220, 0.2, "sine", 0.3, 0.2, bend=2.5)
    add_noise(o, 0, dur, 0.2, rng, attack=dur * 0.8, release=0.2, lowpass=0.1)
    return o


def snd_hyper_powerdown(rng):
    o = buf(1.5)
    add_tone(o, 0, 1.5, 440, 0.4, "saw", 0.01, 0.6, bend=-2.5)
    return o


def snd_hyper_engine(rng):
    o = buf(2.0)
    for f, a in ((55, 0.35), (110, 0.25), (165, 0.1)):
        add_tone(o, 0, 2.0, f, a, "sine", 0.0001, 0.0001)
    add_noise(o, 0, 2.0, 0.25, rng, attack=0.0001, release=0.0001, lowpass=0.05)
    return o


def snd_hyper_jump(rng):
    o = buf(1.2)
    add_noise(o, 0, 1.2, 0.9, rng, attack=0.01, lowpass=0.3)
    add_tone(o, 0, 1.2, 880, 0.3, "sine", 0.005, 0.8, bend=-3.0)
    return o


def snd_laser(rng, base=1600):
    o = buf(0.25)
    add_tone(o, 0, 0.25, base, 0.5, "square", 0.002, 0.15, bend=-1.5)
    return o


def snd_explosion(rng, dur, lp):
    o = buf(dur)
    add_noise(o, 0, dur, 1.0, rng, attack=0.004, lowpass=lp)
    add_tone(o, 0, dur * 0.6, 60, 0.5, "sine", 0.004, dur * 0.5, bend=-1.0)
    return o


def snd_engine(rng):
    o = buf(1.0)
    add_noise(o, 0, 1.0, 0.8, rng, attack=0.0001, release=0.0001, lowpass=0.04)
    for f in (50, 100):
        add_tone(o, 0, 1.0, f, 0.2, "sine", 0.0001, 0.0001)
    return o


SOUNDS = [
    # name, maker, format
    ("target", snd_target, "wav"),
    ("nav", snd_nav, "wav"),
    ("click", snd_click, "wav"),
    ("hail", snd_hail, "ogg"),
    ("jump", snd_jump, "ogg"),
    ("compression", snd_compression, "ogg"),
    ("hyperspace_powerup", snd_hyper_powerup, "ogg"),
    ("hyperspace_powerupjump", lambda r: snd_hyper_powerup(r, 1.5), "ogg"),
    ("hyperspace_powerdown", snd_hyper_powerdown, "ogg"),
    ("hyperspace_engine", snd_hyper_engine, "ogg"),
    ("hyperspace_jump", snd_hyper_jump, "ogg"),
    ("laser", snd_laser, "wav"),
    ("ion", lambda r: snd_laser(r, 900), "wav"),
    ("explosion0", lambda r: snd_explosion(r, 0.8, 0.3), "ogg"),
    ("explosion1", lambda r: snd_explosion(r, 1.4, 0.15), "ogg"),
    ("explosion2", lambda r: snd_explosion(r, 2.2, 0.08), "ogg"),
    ("engine", snd_engine, "ogg"),
]


# --- Music ------------------------------------------------------------------

def render_track(rng, bpm, bars, chords, lead_scale, pad_amp, arp, drums):
    """A simple four-beat piece: pad chords, an arpeggio, a bass line, noise hats."""
    beat = 60.0 / bpm
    bar = 4 * beat
    total = bars * bar + 2.0
    o = buf(total)
    for b in range(bars):
        root, quality = chords[b % len(chords)]
        third = 3 if quality == "m" else 4
        notes = (root, root + third, root + 7, root + 12)
        t0 = b * bar
        for n in notes[:3]:
            add_tone(o, t0, bar + 0.3, note_hz(n), pad_amp, "soft", bar * 0.3, bar * 0.4,
                     vibrato=0.003)
        add_tone(o, t0, bar * 0.9, note_hz(root - 24), 0.25, "sine", 0.02, 0.3)
        if arp:
            steps = 8 if arp == "eighths" else 4
            for s in range(steps):
                n = notes[(s * 3 + b) % 4] + 12
                add_tone(o, t0 + s * bar / steps, bar / steps * 0.9, note_hz(n), 0.12,
                         "saw" if drums else "sine", 0.005, 0.08)
        if lead_scale and b % 2 == 1:
            for s in range(4):
                if rng.random() < 0.7:
                    n = root + 12 + rng.choice(lead_scale)
                    add_tone(o, t0 + s * beat, beat * 0.95, note_hz(n), 0.1, "sine",
                             0.02, 0.2, vibrato=0.004)
        if drums:
            for s in range(8):
                add_noise(o, t0 + s * beat / 2, 0.06, 0.12, rng, lowpass=0.9)
            for s in (0, 2):
                add_tone(o, t0 + s * beat, 0.18, 70, 0.5, "sine", 0.002, 0.15, bend=-1.0)
    return o


MUSIC = [
    # name, bpm, bars, chords, lead scale, pad amplitude, arpeggio, drums
    ("drift", 72, 20, [(57, "m"), (53, ""), (48, ""), (55, "")], [0, 3, 5, 7, 10], 0.18,
     "quarters", False),
    ("harbour", 84, 24, [(60, ""), (57, "m"), (65, ""), (67, "")], [0, 2, 4, 7, 9], 0.16,
     "eighths", False),
    ("skirmish", 132, 36, [(52, "m"), (52, "m"), (48, ""), (50, "")], [0, 3, 7, 10], 0.12,
     "eighths", True),
]


def replaygain(samples):
    """Track gain (dB) bringing the RMS to about -18 dBFS, and the peak."""
    rms = math.sqrt(sum(v * v for v in samples) / max(1, len(samples)))
    db = 20.0 * math.log10(max(rms, 1e-9))
    peak = max(abs(v) for v in samples)
    return -18.0 - db, peak


def main():
    pack = sys.argv[1] if len(sys.argv) > 1 else "dat"
    sdir = os.path.join(pack, "snd", "sounds")
    mdir = os.path.join(pack, "snd", "music")
    os.makedirs(sdir, exist_ok=True)
    os.makedirs(mdir, exist_ok=True)
    for name, make, fmt in SOUNDS:
        rng = random.Random(name)
        s = normalise(make(rng), 0.7)
        path = os.path.join(sdir, name + "." + fmt)
        if fmt == "wav":
            write_wav(path, s)
        else:
            write_ogg(path, s, 0)
    for name, bpm, bars, chords, lead, pad, arp, drums in MUSIC:
        rng = random.Random(name)
        s = normalise(render_track(rng, bpm, bars, chords, lead, pad, arp, drums), 0.9)
        gain, peak = replaygain(s)
        write_ogg(os.path.join(mdir, name + ".ogg"), s, -1,
                  ("title=" + name, "artist=Kelvaran",
                   "replaygain_track_gain=%+.2f dB" % gain,
                   "replaygain_track_peak=%.6f" % peak))


if __name__ == "__main__":
    main()
