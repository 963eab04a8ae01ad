<?xml version="1.0" encoding="UTF-8"?>
<qorv_save>
 <version>
  <qorv>0.12.0</qorv>
  <data>Kelvar Reach</data>
  <player_name>Ada</player_name>
  <annotation>Ada</annotation>
 </version>
 <last_played>1797292166</last_played>
 <diffs/>
 <player name="Ada">
  <credits>54321</credits>
  <guiOverride>0</guiOverride>
  <mapOverlay>0</mapOverlay>
  <radar_res>10.000000</radar_res>
  <time>
   <years>412</years>
   <days>57</days>
   <seconds>0</seconds>
   <Remainder>0.000000</Remainder>
  </time>
  <location>Tessaly Prime</location>
  <location_system>Tessaly</location_system>
  <ship name="Second Wind" model="Skiff">
   <fuel>400.000000</fuel>
   <outfits_structure>
    <outfit slot="0">Wren Drive</outfit>
    <outfit slot="1">Skin Plating</outfit>
    <outfit slot="2">Cargo Pod</outfit>
   </outfits_structure>
   <outfits_utility>
    <outfit slot="0">Tally Flight Core</outfit>
   </outfits_utility>
   <outfits_weapon>
    <outfit slot="0">Spark Repeater</outfit>
   </outfits_weapon>
   <commodities/>
   <weaponsets autoweap="1" active_set="0" aim_lines="1">
    <weaponset inrange="1" id="0"/>
    <weaponset inrange="1" id="1"/>
    <weaponset inrange="1" id="2"/>
    <weaponset inrange="1" id="3"/>
    <weaponset inrange="1" id="4"/>
    <weaponset inrange="1" id="5"/>
    <weaponset inrange="1" id="6"/>
    <weaponset inrange="1" id="7"/>
    <weaponset inrange="1" id="8"/>
    <weaponset inrange="1" id="9"/>
    <weaponset inrange="1" id="10"/>
    <weaponset inrange="1" id="11"/>
    <weaponset inrange="1" id="12"/>
    <weaponset inrange="1" id="13"/>
    <weaponset inrange="1" id="14"/>
   </weaponsets>
  </ship>
  <ships/>
  <guis>
   <gui>minimal</gui>
   <gui>standard</gui>
  </guis>
  <outfits/>
  <licenses/>
 </player>
 <missions_done/>
 <events_done/>
 <escorts/>
 <metadata>
  <last_played>1797292166</last_played>
  <date_created>1797292166</date_created>
  <time_played>0</time_played>
  <dmg_done_shield>0.000000</dmg_done_shield>
  <dmg_done_armour>0.000000</dmg_done_armour>
  <dmg_taken_shield>0.000000</dmg_taken_shield>
  <dmg_taken_armour>0.000000</dmg_taken_armour>
  <ships_destroyed>0</ships_destroyed>
 </metadata>
 <mission_cargo/>
 <missions/>
 <events/>
 <news/>
 <vars/>
 <factions>
  <faction name="Kelvar Concord">
   <standing>0.000000</standing>
   <known/>
  </faction>
  <faction name="Free Traders">
   <standing>0.000000</standing>
   <known/>
  </faction>
  <faction name="Drift Raiders">
   <standing>0.000000</standing>
   <known/>
  </faction>
  <faction name="Independent">
   <standing>0.000000</standing>
   <known/>
  </faction>
  <faction name="Lantern Guild">
   <standing>0.000000</standing>
  </faction>
 </factions>
 <hooks/>
 <space>
  <known sys="Tessaly"/>
 </space>
 <shiplog/>
</qorv_save>
