<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr">
<context>
    <name></name>
    <message>
        <source>Elevator</source>
        <translation>Лифт</translation>
    </message>
</context>
</TS>
