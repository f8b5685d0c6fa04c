<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name></name>
    <message>
        <source>Elevator</source>
        <translation>Ascenseur</translation>
    </message>
    <message numerus="yes">
        <source>%1 bicycle</source>
        <translation>
            <numerusform>%1 vélo</numerusform>
            <numerusform>%1 vélos</numerusform>
        </translation>
    </message>
</context>
</TS>
