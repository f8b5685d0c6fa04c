<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message>
        <source>Elevator</source>
        <translation>Aufzug</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%2: %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 bicycle</source>
        <translation>
            <numerusform>%1 Fahrrad</numerusform>
            <numerusform>%1 Fahrräder</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>length in meters</name>
    <message>
        <source>%1 m</source>
        <translation>%1 Meter</translation>
    </message>
</context>
<context>
    <name>only in German</name>
    <message>
        <source>Station</source>
        <translation>Bahnhof</translation>
    </message>
</context>
</TS>
