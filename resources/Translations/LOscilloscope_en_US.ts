<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>LAxisTypeDock</name>
    <message>
        <source>游标A:%1</source>
        <translation>Cursor A:%1</translation>
    </message>
    <message>
        <source>游标B:%1</source>
        <translation>Cursor B:%1</translation>
    </message>
    <message>
        <source>游标A值</source>
        <translation>Nonius A value</translation>
    </message>
    <message>
        <source>游标B值</source>
        <translation>Nonius B value</translation>
    </message>
    <message>
        <source>游标A：0</source>
        <translation>Cursor A: 0</translation>
    </message>
    <message>
        <source>游标B：0</source>
        <translation>Cursor B: 0</translation>
    </message>
    <message>
        <source>游标间均方根值</source>
        <translation>Root-mean-square value between cursors</translation>
    </message>
    <message>
        <source>游标间平均值</source>
        <translation>Average value between cursors</translation>
    </message>
    <message>
        <source>游标间最大值</source>
        <translation>Maximum value between cursors</translation>
    </message>
    <message>
        <source>游标间最小值</source>
        <translation>Minimum value between cursors</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>1/Δ：inf</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Δ：0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LOscilloscopePrivate</name>
    <message>
        <source>全域显示</source>
        <translation>Global display</translation>
    </message>
    <message>
        <source>拖拽/片选</source>
        <translation>Drag/Zoom</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>游标</source>
        <translation>Nonius</translation>
    </message>
    <message>
        <source>滚轮垂直缩放</source>
        <translation>Vertical scaling</translation>
    </message>
    <message>
        <source>滚轮水平缩放</source>
        <translation>Horizontal scaling</translation>
    </message>
    <message>
        <source>示波器工具栏</source>
        <translation>Toolbar of the oscilloscope</translation>
    </message>
    <message>
        <source>采样点可见</source>
        <translation>Point visibility</translation>
    </message>
</context>
</TS>
