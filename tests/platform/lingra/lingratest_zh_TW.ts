<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name></name>
    <message>
        <source>Elevator</source>
        <translation>電梯</translation>
    </message>
</context>
</TS>
