<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AATAxisFunc</name>
    <message>
        <source>ADAT_STS_ABORT 因异常中断</source>
        <translation>ADAT_STS_ABORT 因异常中断</translation>
    </message>
    <message>
        <source>ADAT_STS_ERR 调整失败</source>
        <translation>ADAT_STS_ERR 调整失败</translation>
    </message>
    <message>
        <source>ADAT_STS_JERR 惯量识别错误</source>
        <translation>ADAT_STS_JERR 惯量识别错误</translation>
    </message>
    <message>
        <source>ADAT_STS_NG 动作不良</source>
        <translation>ADAT_STS_NG 动作不良</translation>
    </message>
    <message>
        <source>伺服使能开关</source>
        <translation>伺服使能开关</translation>
    </message>
    <message>
        <source>伺服停止失败！</source>
        <translation>伺服停止失败！</translation>
    </message>
    <message>
        <source>伺服启动失败！</source>
        <translation>伺服启动失败！</translation>
    </message>
    <message>
        <source>调谐启动失败!</source>
        <translation>调谐启动失败!</translation>
    </message>
    <message>
        <source>调谐开关</source>
        <translation>调谐开关</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>AATFunc</name>
    <message>
        <source>伺服ON/OFF操作</source>
        <translation>伺服ON/OFF操作</translation>
    </message>
    <message>
        <source>动作评价增益搜索</source>
        <translation>动作评价增益搜索</translation>
    </message>
    <message>
        <source>动作限制 圈数</source>
        <translation>动作限制 圈数</translation>
    </message>
    <message>
        <source>动作限制 指令脉冲</source>
        <translation>动作限制 指令脉冲</translation>
    </message>
    <message>
        <source>是否惯量识别</source>
        <translation>是否惯量识别</translation>
    </message>
    <message>
        <source>机械结构</source>
        <translation>机械结构</translation>
    </message>
    <message>
        <source>模式选择</source>
        <translation>模式选择</translation>
    </message>
    <message>
        <source>测量振动值</source>
        <translation>测量振动值</translation>
    </message>
    <message>
        <source>等待伺服使能</source>
        <translation>等待伺服使能</translation>
    </message>
    <message>
        <source>等待初始设定完成</source>
        <translation>等待初始设定完成</translation>
    </message>
    <message>
        <source>等待调谐启动</source>
        <translation>等待调谐启动</translation>
    </message>
    <message>
        <source>调整</source>
        <translation>调整</translation>
    </message>
    <message>
        <source>调整完成</source>
        <translation>调整完成</translation>
    </message>
    <message>
        <source>调谐操作台</source>
        <translation>调谐操作台</translation>
    </message>
    <message>
        <source>调谐配置</source>
        <translation>调谐配置</translation>
    </message>
    <message>
        <source>转动惯量辨识</source>
        <translation>转动惯量辨识</translation>
    </message>
    <message>
        <source>退出任务</source>
        <translation>退出任务</translation>
    </message>
    <message>
        <source>错误发生</source>
        <translation>错误发生</translation>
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
