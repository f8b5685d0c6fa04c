<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Our own German texts of the QML plug-in and the viewer, and tag value names where the
     iD tagging schema has none or means something narrower ("School Grounds"). These win
     over the schema's translations when the catalogues are generated. -->
<TS version="2.1" language="de">
<context>
    <name></name>
    <message>
        <source>© &lt;a href=&quot;https://www.openstreetmap.org/copyright&quot;&gt;OpenStreetMap contributors&lt;/a&gt;</source>
        <translation>© &lt;a href=&quot;https://www.openstreetmap.org/copyright&quot;&gt;OpenStreetMap-Mitwirkende&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Indoor map</source>
        <translation>Gebäudeplan</translation>
    </message>
    <message>
        <source>Floor</source>
        <translation>Etage</translation>
    </message>
    <message>
        <source>Floor up (Page Up)</source>
        <translation>Eine Etage höher (Bild auf)</translation>
    </message>
    <message>
        <source>Floor down (Page Down)</source>
        <translation>Eine Etage tiefer (Bild ab)</translation>
    </message>
    <message>
        <source>Zoom in (+)</source>
        <translation>Vergrößern (+)</translation>
    </message>
    <message>
        <source>Zoom out (-)</source>
        <translation>Verkleinern (-)</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1: Datei nicht gefunden</translation>
    </message>
    <message>
        <source>%1: no map data</source>
        <translation>%1: keine Kartendaten</translation>
    </message>
</context>
<context>
    <name>length in meters</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
</context>
<context>
    <name>OSM::amenity</name>
    <message>
        <source>Baggage Claim</source>
        <translation>Gepäckausgabe</translation>
    </message>
    <message>
        <source>Locker</source>
        <translation>Schließfach</translation>
    </message>
    <message>
        <source>Lost &amp; Found</source>
        <translation>Fundbüro</translation>
    </message>
</context>
<context>
    <name>OSM::amenity/shop</name>
    <message>
        <source>Hospital</source>
        <translation>Krankenhaus</translation>
    </message>
    <message>
        <source>Kick Scooter Rental</source>
        <translation>Tretrollerverleih</translation>
    </message>
    <message>
        <source>School</source>
        <translation>Schule</translation>
    </message>
    <message>
        <source>Souvenirs</source>
        <translation>Souvenirs</translation>
    </message>
    <message>
        <source>University</source>
        <translation>Universität</translation>
    </message>
    <message>
        <source>Waiting Area</source>
        <translation>Wartebereich</translation>
    </message>
</context>
<context>
    <name>OSM::building</name>
    <message>
        <source>Train Station</source>
        <translation>Bahnhof</translation>
    </message>
</context>
<context>
    <name>OSM::room</name>
    <message>
        <source>Classroom</source>
        <translation>Klassenzimmer</translation>
    </message>
    <message>
        <source>Lecture Hall</source>
        <translation>Hörsaal</translation>
    </message>
</context>
<context>
    <name>OSM::shop</name>
    <message>
        <source>Food</source>
        <translation>Lebensmittel</translation>
    </message>
</context>
</TS>
