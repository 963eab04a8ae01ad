<?xml version="1.0" encoding="UTF-8"?>
<qorv_save>
 <version>
  <qorv>0.12.0</qorv>
  <data>Kelvar Reach</data>
  <player_name>Ada</player_name>
  <annotation>Ada</annotation>
 </version>
 <last_played>99999999999999999999999999</last_played>
 <diffs>
  <diff>Border War</diff>
 </diffs>
 <player name="Ada">
  <credits>99999999999999999999999999</credits>
  <guiOverride>99999999999999999999999999</guiOverride>
  <mapOverlay>99999999999999999999999999</mapOverlay>
  <radar_res>99999999999999999999999999</radar_res>
  <time>
   <years>99999999999999999999999999</years>
   <days>99999999999999999999999999</days>
   <seconds>99999999999999999999999999</seconds>
   <Remainder>99999999999999999999999999</Remainder>
  </time>
  <location>Tessaly Prime</location>
  <location_system>Tessaly</location_system>
  <ship name="Second Wind" model="Skiff">
   <fuel>99999999999999999999999999</fuel>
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
   <commodities>
    <commodity quantity="2147483648">Food</commodity>
    <commodity quantity="2147483648" id="1">Sealed Parcel</commodity>
   </commodities>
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
  <ships>
   <ship name="Mule" model="Packrat">
    <fuel>99999999999999999999999999</fuel>
    <outfits_structure>
     <outfit slot="0">Packhorse Drive</outfit>
     <outfit slot="1">Ribbed Plating</outfit>
     <outfit slot="2">Cargo Pod</outfit>
    </outfits_structure>
    <outfits_utility>
     <outfit slot="0">Meridian Systems Core</outfit>
    </outfits_utility>
    <outfits_weapon>
     <outfit slot="0">Spark Turret</outfit>
     <outfit slot="1">Hailstone Autocannon</outfit>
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
  </ships>
  <guis>
   <gui>minimal</gui>
   <gui>standard</gui>
  </guis>
  <outfits>
   <outfit quantity="2147483648">Pike Rocket</outfit>
  </outfits>
  <licenses>
   <license>Fighter Bay License</license>
  </licenses>
 </player>
 <missions_done/>
 <events_done/>
 <escorts/>
 <metadata>
  <last_played>99999999999999999999999999</last_played>
  <date_created>99999999999999999999999999</date_created>
  <time_played>99999999999999999999999999</time_played>
  <dmg_done_shield>99999999999999999999999999</dmg_done_shield>
  <dmg_done_armour>99999999999999999999999999</dmg_done_armour>
  <dmg_taken_shield>99999999999999999999999999</dmg_taken_shield>
  <dmg_taken_armour>99999999999999999999999999</dmg_taken_armour>
  <ships_destroyed>99999999999999999999999999</ships_destroyed>
 </metadata>
 <mission_cargo>
  <cargo name="Sealed Parcel" description="A parcel."/>
 </mission_cargo>
 <missions>
  <mission data="Parcel Run" id="1">
   <title>Parcel to Dock</title>
   <desc>Deliver it.</desc>
   <reward>20000 credits</reward>
   <markers>
    <marker id="0" type="1">Tessaly</marker>
   </markers>
   <cargos>
    <cargo>99999999999999999999999999</cargo>
   </cargos>
   <osd title="Parcel" nitems="2" active="1">
    <msg>Fly to Dock</msg>
    <msg>Land</msg>
   </osd>
   <claims/>
   <lua>
    <data type="bool" name="__RW">99999999999999999999999999</data>
    <data type="number" name="reward">99999999999999999999999999</data>
   </lua>
  </mission>
 </missions>
 <events>
  <event name="Welcome to the Reach" id="77">
   <claims/>
   <lua>
    <data type="bool" name="__RW">99999999999999999999999999</data>
   </lua>
  </event>
 </events>
 <news>
  <article title="Border war" desc="Ships clash." faction="Kelvar Concord" date="14837700000000" date_to_rm="14837701000000" id="1"/>
 </news>
 <vars>
  <var name="met_kaya" type="bool">99999999999999999999999999</var>
 </vars>
 <factions>
  <faction name="Kelvar Concord">
   <standing>99999999999999999999999999</standing>
   <known/>
  </faction>
  <faction name="Free Traders">
   <standing>99999999999999999999999999</standing>
   <known/>
  </faction>
  <faction name="Drift Raiders">
   <standing>99999999999999999999999999</standing>
   <known/>
  </faction>
  <faction name="Independent">
   <standing>99999999999999999999999999</standing>
   <known/>
  </faction>
  <faction name="Lantern Guild">
   <standing>99999999999999999999999999</standing>
  </faction>
 </factions>
 <hooks>
  <hook type="event">
   <parent>99999999999999999999999999</parent>
   <func>welcome</func>
   <id>99999999999999999999999999</id>
   <stack>safe</stack>
  </hook>
  <hook type="misn">
   <parent>99999999999999999999999999</parent>
   <func>land</func>
   <id>99999999999999999999999999</id>
   <stack>land</stack>
  </hook>
 </hooks>
 <space>
  <known sys="Tessaly"/>
 </space>
 <shiplog>
  <entry id="0" s="trade">Trade</entry>
  <log id="0" t="14837700000000">Bought food.</log>
 </shiplog>
</qorv_save>
