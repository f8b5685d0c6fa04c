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
    <name>station guide</name>
    <message>
        <source>%1: change floor</source>
        <translation>%1: Etage wechseln</translation>
    </message>
    <message>
        <source>Arrival</source>
        <translation>Ankunft</translation>
    </message>
    <message>
        <source>Bus</source>
        <translation>Bus</translation>
    </message>
    <message>
        <source>Change floor</source>
        <translation>Etage wechseln</translation>
    </message>
    <message>
        <source>Closed now</source>
        <translation>Jetzt geschlossen</translation>
    </message>
    <message>
        <source>Departure</source>
        <translation>Abfahrt</translation>
    </message>
    <message>
        <source>Floor %1</source>
        <translation>Etage %1</translation>
    </message>
    <message>
        <source>Gate %1, floor %2</source>
        <translation>Gate %1, Etage %2</translation>
    </message>
    <message>
        <source>Journey and platforms (Ctrl+P)</source>
        <translation>Reise und Gleise (Strg+P)</translation>
    </message>
    <message>
        <source>Journey</source>
        <translation>Reise</translation>
    </message>
    <message>
        <source>Light rail</source>
        <translation>Stadtbahn</translation>
    </message>
    <message>
        <source>Monorail</source>
        <translation>Einschienenbahn</translation>
    </message>
    <message>
        <source>Not found in this station</source>
        <translation>In diesem Bahnhof nicht gefunden</translation>
    </message>
    <message>
        <source>Nothing found.</source>
        <translation>Nichts gefunden.</translation>
    </message>
    <message>
        <source>Open now</source>
        <translation>Jetzt geöffnet</translation>
    </message>
    <message>
        <source>Opening hours unknown</source>
        <translation>Öffnungszeiten unbekannt</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Sonstige</translation>
    </message>
    <message>
        <source>Platform %1, floor %2</source>
        <translation>Gleis %1, Etage %2</translation>
    </message>
    <message>
        <source>Platform, e.g. 12 A-C, or gate</source>
        <translation>Gleis, z. B. 12 A-C, oder Gate</translation>
    </message>
    <message>
        <source>Platforms</source>
        <translation>Gleise</translation>
    </message>
    <message>
        <source>Search shops, food, toilets…</source>
        <translation>Geschäfte, Essen, Toiletten suchen …</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Sections %1</source>
        <translation>Sektoren %1</translation>
    </message>
    <message>
        <source>Shops, food and other amenities (Ctrl+F)</source>
        <translation>Geschäfte, Essen und andere Einrichtungen (Strg+F)</translation>
    </message>
    <message>
        <source>Subway</source>
        <translation>U-Bahn</translation>
    </message>
    <message>
        <source>This map has no amenities.</source>
        <translation>Diese Karte enthält keine Einrichtungen.</translation>
    </message>
    <message>
        <source>This map has no platforms.</source>
        <translation>Diese Karte enthält keine Gleise.</translation>
    </message>
    <message>
        <source>Train</source>
        <translation>Zug</translation>
    </message>
    <message>
        <source>Tram</source>
        <translation>Straßenbahn</translation>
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
<context>
    <name></name>
    <message>
        <source>Elevator</source>
        <translation>Aufzug</translation>
    </message>
    <message>
        <source>Staircase</source>
        <translation>Treppenhaus</translation>
    </message>
    <message>
        <source>Formerly</source>
        <translation>Früher</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Routes</source>
        <translation>Linien</translation>
    </message>
    <message>
        <source>Cuisine</source>
        <translation>Küche</translation>
    </message>
    <message>
        <source>Diet</source>
        <translation>Ernährung</translation>
    </message>
    <message>
        <source>Takeaway</source>
        <translation>Zum Mitnehmen</translation>
    </message>
    <message>
        <source>Available vehicles</source>
        <translation>Verfügbare Fahrzeuge</translation>
    </message>
    <message>
        <source>Fee</source>
        <translation>Gebühr</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Authentifizierung</translation>
    </message>
    <message>
        <source>Bicycle parking</source>
        <translation>Fahrradstellplätze</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>Kapazität</translation>
    </message>
    <message>
        <source>Disabled parking spaces</source>
        <translation>Behindertenparkplätze</translation>
    </message>
    <message>
        <source>Women parking spaces</source>
        <translation>Frauenparkplätze</translation>
    </message>
    <message>
        <source>Parent parking spaces</source>
        <translation>Eltern-Kind-Parkplätze</translation>
    </message>
    <message>
        <source>Parking spaces for charging</source>
        <translation>Parkplätze mit Lademöglichkeit</translation>
    </message>
    <message>
        <source>Maximum stay</source>
        <translation>Höchstparkdauer</translation>
    </message>
    <message>
        <source>Diaper changing table</source>
        <translation>Wickeltisch</translation>
    </message>
    <message>
        <source>Gender</source>
        <translation>Geschlecht</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Webseite</translation>
    </message>
    <message>
        <source>Cash</source>
        <translation>Bargeld</translation>
    </message>
    <message>
        <source>Digital</source>
        <translation>Digital</translation>
    </message>
    <message>
        <source>Debit cards</source>
        <translation>Debitkarten</translation>
    </message>
    <message>
        <source>Credit cards</source>
        <translation>Kreditkarten</translation>
    </message>
    <message>
        <source>Stored value cards</source>
        <translation>Guthabenkarten</translation>
    </message>
    <message>
        <source>Wheelchair access</source>
        <translation>Rollstuhlzugang</translation>
    </message>
    <message>
        <source>Wheelchair lift</source>
        <translation>Rollstuhllift</translation>
    </message>
    <message>
        <source>Central key</source>
        <translation>Euro-Schlüssel</translation>
    </message>
    <message>
        <source>Speech output</source>
        <translation>Sprachausgabe</translation>
    </message>
    <message>
        <source>Tactile writing</source>
        <translation>Tastschrift</translation>
    </message>
    <message>
        <source>Opening Hours</source>
        <translation>Öffnungszeiten</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <source>Payment</source>
        <translation>Bezahlung</translation>
    </message>
    <message>
        <source>Toilets</source>
        <translation>Toiletten</translation>
    </message>
    <message>
        <source>Accessibility</source>
        <translation>Barrierefreiheit</translation>
    </message>
    <message>
        <source>Parking</source>
        <translation>Parken</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Betreiber</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>no %1</source>
        <translation>nicht %1</translation>
    </message>
    <message>
        <source>only %1</source>
        <translation>nur %1</translation>
    </message>
    <message>
        <source>Wikipedia</source>
        <translation>Wikipedia</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>%1km</source>
        <translation>%1 km</translation>
    </message>
</context>
<context>
    <name>electrical power socket</name>
    <message>
        <source>Socket</source>
        <translation>Steckdose</translation>
    </message>
</context>
<context>
    <name>transport network</name>
    <message>
        <source>Network</source>
        <translation>Verkehrsverbund</translation>
    </message>
</context>
<context>
    <name>remaining travel range of a battery powered vehicle</name>
    <message>
        <source>Remaining range</source>
        <translation>Restreichweite</translation>
    </message>
</context>
<context>
    <name>local name (transliterated name)</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>payment option</name>
    <message>
        <source>coins only</source>
        <translation>nur Münzen</translation>
    </message>
    <message>
        <source>notes only</source>
        <translation>nur Scheine</translation>
    </message>
</context>
<context>
    <name>electrical current/Ampere value</name>
    <message>
        <source>%1 A</source>
        <translation>%1 A</translation>
    </message>
</context>
<context>
    <name>electrical power/kilowatt value</name>
    <message>
        <source>%1 kW</source>
        <translation>%1 kW</translation>
    </message>
</context>
<context>
    <name>OSM::diet_type</name>
    <message>
        <source>gluten free</source>
        <translation>glutenfrei</translation>
    </message>
    <message>
        <source>halal</source>
        <translation>halal</translation>
    </message>
    <message>
        <source>kosher</source>
        <translation>koscher</translation>
    </message>
    <message>
        <source>lactose free</source>
        <translation>laktosefrei</translation>
    </message>
    <message>
        <source>vegan</source>
        <translation>vegan</translation>
    </message>
    <message>
        <source>vegetarian</source>
        <translation>vegetarisch</translation>
    </message>
</context>
<context>
    <name>OSM::charging_station_socket</name>
    <message>
        <source>Type 2 cable</source>
        <translation>Typ 2 mit Kabel</translation>
    </message>
    <message>
        <source>Type 2</source>
        <translation>Typ 2</translation>
    </message>
    <message>
        <source>Type 2 CCS</source>
        <translation>Typ 2 CCS</translation>
    </message>
    <message>
        <source>Type E</source>
        <translation>Typ E</translation>
    </message>
    <message>
        <source>Chademo</source>
        <translation>CHAdeMO</translation>
    </message>
    <message>
        <source>Schuko</source>
        <translation>Schuko</translation>
    </message>
    <message>
        <source>Tesla</source>
        <translation>Tesla</translation>
    </message>
    <message>
        <source>Tesla Supercharger</source>
        <translation>Tesla Supercharger</translation>
    </message>
    <message>
        <source>Tesla Supercharger CCS</source>
        <translation>Tesla Supercharger CCS</translation>
    </message>
</context>
<context>
    <name>OSM::payment_method</name>
    <message>
        <source>American Express</source>
        <translation>American Express</translation>
    </message>
    <message>
        <source>Apple Pay</source>
        <translation>Apple Pay</translation>
    </message>
    <message>
        <source>Diners Club</source>
        <translation>Diners Club</translation>
    </message>
    <message>
        <source>Discover Card</source>
        <translation>Discover</translation>
    </message>
    <message>
        <source>JCB</source>
        <translation>JCB</translation>
    </message>
    <message>
        <source>Girocard</source>
        <translation>girocard</translation>
    </message>
    <message>
        <source>Google Pay</source>
        <translation>Google Pay</translation>
    </message>
    <message>
        <source>Maestro</source>
        <translation>Maestro</translation>
    </message>
    <message>
        <source>Mastercard</source>
        <translation>Mastercard</translation>
    </message>
    <message>
        <source>UnionPay</source>
        <translation>UnionPay</translation>
    </message>
    <message>
        <source>V Pay</source>
        <translation>V PAY</translation>
    </message>
    <message>
        <source>Visa</source>
        <translation>Visa</translation>
    </message>
</context>
<context>
    <name>OSM::charging_station_authentication</name>
    <message>
        <source>app</source>
        <translation>App</translation>
    </message>
    <message>
        <source>membership card</source>
        <translation>Mitgliedskarte</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>phone call</source>
        <translation>Anruf</translation>
    </message>
</context>
<context>
    <name>OSM::gender_segregation</name>
    <message>
        <source>female</source>
        <translation>Frauen</translation>
    </message>
    <message>
        <source>male</source>
        <translation>Männer</translation>
    </message>
    <message>
        <source>unisex</source>
        <translation>Unisex</translation>
    </message>
</context>
<context>
    <name>tactile writing</name>
    <message>
        <source>braille</source>
        <translation>Brailleschrift</translation>
    </message>
    <message>
        <source>embossed printed letters</source>
        <translation>erhabene Buchstaben</translation>
    </message>
    <message>
        <source>engraved printed letters</source>
        <translation>gravierte Buchstaben</translation>
    </message>
</context>
<context>
    <name>OSM::bicycle_parking</name>
    <message>
        <source>anchors</source>
        <translation>Anker</translation>
    </message>
    <message>
        <source>bollard</source>
        <translation>Poller</translation>
    </message>
    <message>
        <source>building</source>
        <translation>Gebäude</translation>
    </message>
    <message>
        <source>ground slots</source>
        <translation>Bodenschlitze</translation>
    </message>
    <message>
        <source>lockers</source>
        <translation>Fahrradboxen</translation>
    </message>
    <message>
        <source>racks</source>
        <translation>Fahrradständer</translation>
    </message>
    <message>
        <source>shed</source>
        <translation>Unterstand</translation>
    </message>
    <message>
        <source>stands</source>
        <translation>Anlehnbügel</translation>
    </message>
    <message>
        <source>wall loops</source>
        <translation>Wandhalter</translation>
    </message>
    <message>
        <source>wide stands</source>
        <translation>breite Anlehnbügel</translation>
    </message>
</context>
<context>
    <name>OSM::wheelchair_access</name>
    <message>
        <source>limited</source>
        <translation>eingeschränkt</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
</context>
<context>
    <name>available rental vehicles</name>
    <message numerus="yes">
        <source>%1 bike</source>
        <translation>
            <numerusform>%1 Fahrrad</numerusform>
            <numerusform>%1 Fahrräder</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 pedelec</source>
        <translation>
            <numerusform>%1 Pedelec</numerusform>
            <numerusform>%1 Pedelecs</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 kick scooter</source>
        <translation>
            <numerusform>%1 Tretroller</numerusform>
            <numerusform>%1 Tretroller</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 moped</source>
        <translation>
            <numerusform>%1 Moped</numerusform>
            <numerusform>%1 Mopeds</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 car</source>
        <translation>
            <numerusform>%1 Auto</numerusform>
            <numerusform>%1 Autos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>amenity category</name>
    <message>
        <source>Food &amp; Drinks</source>
        <translation>Essen und Trinken</translation>
    </message>
    <message>
        <source>Shops</source>
        <translation>Geschäfte</translation>
    </message>
    <message>
        <source>Toilets</source>
        <translation>Toiletten</translation>
    </message>
    <message>
        <source>Amenities</source>
        <translation>Einrichtungen</translation>
    </message>
    <message>
        <source>Healthcare</source>
        <translation>Gesundheit</translation>
    </message>
    <message>
        <source>Accommodations</source>
        <translation>Unterkünfte</translation>
    </message>
</context>
</TS>
