<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>WorkFlowEditor</name>
    <message>
        <source>指定路径不存在</source>
        <translation>指定路径不存在</translation>
    </message>
    <message>
        <source>文件保存失败!</source>
        <translation>文件保存失败!</translation>
    </message>
    <message>
        <source>文件打开失败！</source>
        <translation>文件打开失败！</translation>
    </message>
</context>
<context>
    <name>ZKDatabaseManager</name>
    <message>
        <source>Database/Param路径不存在！  路径:%1</source>
        <translation>Database/Param路径不存在！  路径:%1</translation>
    </message>
    <message>
        <source>数据库路径不存在！  路径:%1</source>
        <translation>数据库路径不存在！  路径:%1</translation>
    </message>
</context>
</TS>
