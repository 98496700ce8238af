<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AATAxisFunc</name>
    <message>
        <source>ADAT_STS_ABORT 因异常中断</source>
        <translation>ADAT_STS_ABORT Abort due to an exception</translation>
    </message>
    <message>
        <source>ADAT_STS_ERR 调整失败</source>
        <translation>ADAT_STS_ERR adjustment failure</translation>
    </message>
    <message>
        <source>ADAT_STS_JERR 惯量识别错误</source>
        <translation>ADAT_STS_JERR inertia recognition error</translation>
    </message>
    <message>
        <source>ADAT_STS_NG 动作不良</source>
        <translation>ADAT_STS_NG operation is abnormal</translation>
    </message>
    <message>
        <source>伺服使能开关</source>
        <translation>Servo Enable Switch</translation>
    </message>
    <message>
        <source>伺服停止失败！</source>
        <translation>Servo stop failure!</translation>
    </message>
    <message>
        <source>伺服启动失败！</source>
        <translation>Servo startup failure!</translation>
    </message>
    <message>
        <source>调谐启动失败!</source>
        <translation>Tuning failed to start!</translation>
    </message>
    <message>
        <source>调谐开关</source>
        <translation>Tuning Switch</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>AATFunc</name>
    <message>
        <source>伺服ON/OFF操作</source>
        <translation>Servo ON/OFF operation</translation>
    </message>
    <message>
        <source>动作评价增益搜索</source>
        <translation>Motion evaluation gain search</translation>
    </message>
    <message>
        <source>动作限制 圈数</source>
        <translation>Action limit number of turns</translation>
    </message>
    <message>
        <source>动作限制 指令脉冲</source>
        <translation>Action limit instruction pulse</translation>
    </message>
    <message>
        <source>是否惯量识别</source>
        <translation>Whether inertia recognition</translation>
    </message>
    <message>
        <source>机械结构</source>
        <translation>Mechanical structure</translation>
    </message>
    <message>
        <source>模式选择</source>
        <translation>Pattern selection</translation>
    </message>
    <message>
        <source>测量振动值</source>
        <translation>Measured vibration value</translation>
    </message>
    <message>
        <source>等待伺服使能</source>
        <translation>Wait Servo Enabled</translation>
    </message>
    <message>
        <source>等待初始设定完成</source>
        <translation>Wait Initial Setup Complete</translation>
    </message>
    <message>
        <source>等待调谐启动</source>
        <translation>Wait for tuning to start</translation>
    </message>
    <message>
        <source>调整</source>
        <translation>Adjust</translation>
    </message>
    <message>
        <source>调整完成</source>
        <translation>Adjustment completed</translation>
    </message>
    <message>
        <source>调谐操作台</source>
        <translation>Tuning Console</translation>
    </message>
    <message>
        <source>调谐配置</source>
        <translation>Tuning Configuration</translation>
    </message>
    <message>
        <source>转动惯量辨识</source>
        <translation>Inertia Identification</translation>
    </message>
    <message>
        <source>退出任务</source>
        <translation>Exit task</translation>
    </message>
    <message>
        <source>错误发生</source>
        <translation>Error occurrence</translation>
    </message>
    <message>
        <source>...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
