<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>WorkFlowEditor</name>
    <message>
        <source>指定路径不存在</source>
        <translation>The specified path does not exist</translation>
    </message>
    <message>
        <source>文件保存失败!</source>
        <translation>File saving failed!</translation>
    </message>
    <message>
        <source>文件打开失败！</source>
        <translation>File opening failed!</translation>
    </message>
</context>
</TS>
