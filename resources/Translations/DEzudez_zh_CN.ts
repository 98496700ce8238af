<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TerminalEdit</name>
    <message>
        <source>Clear All</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
</context>
<context>
    <name>TextOutputOption</name>
    <message>
        <source>事件日志</source>
        <translation>事件日志</translation>
    </message>
    <message>
        <source>大小:</source>
        <translation>大小:</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>字体族:</source>
        <translation>字体族:</translation>
    </message>
    <message>
        <source>抗锯齿</source>
        <translation>抗锯齿</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>缩放:</source>
        <translation>缩放:</translation>
    </message>
    <message>
        <source>设置最大行数</source>
        <translation>设置最大行数</translation>
    </message>
    <message>
        <source>%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
