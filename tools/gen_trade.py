#!/usr/bin/python3
"""Gives each port of dat/assets/ the goods it trades beyond the standard
ones (food, ice and alloy, which every market has).  Each good is made
where it is cheap and wanted next door, so a hold bought at one port sells
for more one jump away:

  Tessaly Prime   alloy from its foundries; medigel and resin buyers
  Morrow's Rest   lattice buyers
  Halvard Station reactor pellets, lattices, scrap buyers
  Ciren Market    scrap, resin and medigel buyers
  Brannock        resin (cold-moon moss), lattice buyers
  Cinder Hollow   scrap from the wrecks; medigel, reactor buyers
  Dawnmark        lattice buyers

Only the <commodities> element inside <general> is written; rerunning the
script gives the same files.  Run from anywhere:
    /usr/bin/python3 tools/gen_trade.py
"""
import os
import re

DAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat")

TRADE = {
    "tessaly_prime.xml": ["Circuit Lattices", "Medigel", "Amber Resin"],
    "morrow.xml": ["Circuit Lattices"],
    "halvard_station.xml": ["Reactor Pellets", "Circuit Lattices", "Scrap Plating"],
    "ciren_market.xml": ["Scrap Plating", "Amber Resin", "Medigel"],
    "brannock.xml": ["Amber Resin", "Circuit Lattices"],
    "cinder_hollow.xml": ["Scrap Plating", "Medigel", "Reactor Pellets"],
    "dawnmark_station.xml": ["Circuit Lattices"],
}


def main():
    for name, goods in sorted(TRADE.items()):
        path = os.path.join(DAT, "assets", name)
        with open(path) as f:
            text = f.read()
        text = re.sub(r"\n  <commodities>.*?</commodities>", "", text, flags=re.S)
        block = "\n  <commodities>\n" + "".join(
            "   <commodity>%s</commodity>\n" % g for g in goods) + "  </commodities>"
        text = text.replace("\n </general>", block + "\n </general>", 1)
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
