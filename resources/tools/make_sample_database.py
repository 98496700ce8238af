#!/usr/bin/env python3
"""Writes the sample drive database (resources/Database) and the register/class list of
resources/Database/README.md. The registers come from register_windows.json (area:index ->
classes that use the register) plus the blocks the drive services need; attributes are
chosen per register family. Run again after editing either file."""
import json, os, random

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), 'Database')
OUT = os.path.join(DATA, 'Param', 'ZK-Series')

def names(zh, mark=''):
    return [{"Language": "chinese", "Name": zh, "Mark": mark},
            {"Language": "english", "Name": zh, "Mark": mark}]

def hexs(v, width=4):
    return '0x%0*X' % (width, v & 0xFFFFFFFF)

def reg(index, rid, zh, *, group='0', length=2, sign=False, fmt='DEC', dec=0, lo=0, hi=0xFFFF, default=0,
        unit='-', ro=False, reboot=False, common=False, count=1, e2='PRMDEF_EEPROM_IF', levels=None,
        bits=None):
    levels = levels or ['ACCLVL_USER1'] * 4
    def lim(v):
        if fmt == 'DEC':
            return str(v)
        return hexs(v, 8 if length == 4 else 4)
    base = {
        "RegNumber": '%X' % index, "ID": rid, "Unit": unit,
        "AxisCommon": 'true' if common else 'false', "NeedReboot": 'true' if reboot else 'false',
        "WithSign": 'true' if sign else 'false', "ReadOnly": 'true' if ro else 'false',
        "DisplayFormate": {'DEC': 'PRMDEF_BASEDEC', 'HEX': 'PRMDEF_BASEHEX', 'BIT': 'PRMDEF_BASEBIT',
                           'NBL': 'PRMDEF_BASENBL'}[fmt],
        "Decimals": '%X' % dec, "E2Deivce": e2, "DataLength": str(length), "NumOfArray": str(count),
        "LowerLimit": lim(lo), "UpperLimit": lim(hi), "Default": lim(default),
        "AccessLevel_AP": levels[0], "AccessLevel_PN": levels[1],
        "AccessLevel_M3": levels[2], "AccessLevel_ECAT": levels[3],
    }
    r = {"Group": group, "Names": names(zh, rid), "BaseAttribute": base}
    if bits:
        r["BitOptionList"] = bits
    return r

def nibbles(options):
    """options: list of (start, length, name, [value texts])"""
    out = []
    for start, length, zh, values in options:
        out.append({"Start": str(start), "Length": str(length), "Names": names(zh),
                    "ValueList": [{"Value": '%X' % v, "Names": names(t)} for v, t in enumerate(values)]})
    return out

SWITCH = ['无效', '有效']

# ---------------------------------------------------------------- Pn parameters (area 0)
PN_KNOWN = {
    0x000: dict(zh='功能选择基本开关0', fmt='HEX', hi=0x1111, reboot=True, group='1', bits=nibbles([
        (0, 4, '旋转方向选择', ['正转方向', '反转方向']), (4, 4, '控制方式选择', ['速度控制', '位置控制', '转矩控制']),
        (8, 4, '轴地址', []), (12, 4, '旋转型/直线型', ['旋转型', '直线型'])])),
    0x00A: dict(zh='功能选择基本开关A', fmt='HEX', hi=0x0033, group='1', bits=nibbles([
        (0, 4, '报警时停止方式', ['DB停止', '自由运行']), (4, 4, '超程时停止方式', ['DB停止', '零速停止'])])),
    0x00C: dict(zh='功能选择应用开关C', fmt='HEX', hi=0x0111, group='1', reboot=True, bits=nibbles([
        (0, 4, '无编码器测试运行', SWITCH), (4, 4, '测试运行编码器分辨率', ['13位', '20位'])])),
    0x010: dict(zh='轴地址选择', fmt='HEX', hi=0x007F, default=1, group='1', reboot=True),
    0x01A: dict(zh='参数写入禁止', fmt='HEX', hi=0x0001, group='1'),
    0x100: dict(zh='速度环增益', dec=1, lo=10, hi=20000, default=400, unit='Hz', group='2'),
    0x101: dict(zh='速度环积分时间参数', dec=2, lo=15, hi=51200, default=2000, unit='ms', group='2'),
    0x102: dict(zh='位置环增益', dec=1, lo=10, hi=20000, default=400, unit='1/s', group='2'),
    0x103: dict(zh='转动惯量比', lo=0, hi=20000, default=100, unit='%', group='2'),
    0x104: dict(zh='第2速度环增益', dec=1, lo=10, hi=20000, default=400, unit='Hz', group='2'),
    0x10A: dict(zh='速度前馈滤波时间参数', dec=2, lo=0, hi=6400, default=0, unit='ms', group='2'),
    0x10B: dict(zh='增益类应用开关', fmt='HEX', hi=0x5334, group='2', bits=nibbles([
        (0, 4, '模式开关选择', ['转矩指令', '速度指令', '加速度', '位置偏差', '无模式开关']),
        (4, 4, '速度环控制方式', ['PI控制', 'I-P控制'])])),
    0x121: dict(zh='摩擦补偿增益', lo=10, hi=1000, default=100, unit='%', group='2'),
    0x123: dict(zh='摩擦补偿系数', lo=0, hi=100, default=0, unit='%', group='2'),
    0x124: dict(zh='摩擦补偿频率补正', sign=True, dec=1, lo=-10000, hi=10000, default=0, unit='Hz', group='2'),
    0x125: dict(zh='摩擦补偿增益补正', lo=1, hi=1000, default=100, unit='%', group='2'),
    0x131: dict(zh='增益切换时间1', lo=0, hi=65535, default=0, unit='ms', group='2'),
    0x135: dict(zh='增益切换等待时间1', lo=0, hi=65535, default=0, unit='ms', group='2'),
    0x140: dict(zh='模型追踪控制相关开关', fmt='HEX', hi=0x1121, group='2', bits=nibbles([
        (0, 4, '模型追踪控制选择', ['不使用', '使用']), (4, 4, '振动抑制选择', ['不进行', '进行1处', '进行2处'])])),
    0x141: dict(zh='模型追踪控制增益', dec=1, lo=10, hi=20000, default=500, unit='1/s', group='2'),
    0x142: dict(zh='模型追踪控制增益补正', dec=1, lo=500, hi=2000, default=1000, unit='%', group='2'),
    0x143: dict(zh='模型追踪控制偏置(正转方向)', dec=1, lo=0, hi=10000, default=1000, unit='%', group='2'),
    0x144: dict(zh='模型追踪控制偏置(反转方向)', dec=1, lo=0, hi=10000, default=1000, unit='%', group='2'),
    0x145: dict(zh='振动抑制1频率A', dec=1, lo=10, hi=2500, default=500, unit='Hz', group='2'),
    0x146: dict(zh='振动抑制1频率B', dec=1, lo=10, hi=2500, default=700, unit='Hz', group='2'),
    0x147: dict(zh='模型追踪控制速度前馈补偿', dec=1, lo=0, hi=10000, default=1000, unit='%', group='2'),
    0x160: dict(zh='A型抑振控制相关开关', fmt='HEX', hi=0x0011, default=0x0010, group='2', bits=nibbles([
        (0, 4, 'A型抑振控制选择', ['不使用', '使用']), (4, 4, 'A型抑振调整选择', ['不自动调整', '自动调整'])])),
    0x161: dict(zh='A型抑振频率', dec=1, lo=10, hi=20000, default=1000, unit='Hz', group='2'),
    0x162: dict(zh='A型抑振增益补正', lo=1, hi=1000, default=100, unit='%', group='2'),
    0x163: dict(zh='A型抑振阻尼增益', lo=0, hi=300, default=0, unit='%', group='2'),
    0x164: dict(zh='A型抑振滤波时间参数1补正', sign=True, dec=2, lo=-1000, hi=1000, default=0, unit='ms', group='2'),
    0x165: dict(zh='A型抑振滤波时间参数2补正', sign=True, dec=2, lo=-1000, hi=1000, default=0, unit='ms', group='2'),
    0x170: dict(zh='免调整相关开关', fmt='HEX', hi=0x2411, default=0x1401, group='2', bits=nibbles([
        (0, 4, '免调整选择', ['无效', '有效']), (8, 4, '免调整值', ['0', '1', '2', '3', '4'])])),
    0x304: dict(zh='JOG速度', length=4, lo=0, hi=10000, default=500, unit='min-1', group='3'),
    0x305: dict(zh='软启动加速时间', lo=0, hi=10000, default=0, unit='ms', group='3'),
    0x306: dict(zh='软启动减速时间', lo=0, hi=10000, default=0, unit='ms', group='3'),
    0x30C: dict(zh='速度前馈移动平均时间', dec=1, lo=0, hi=51200, default=0, unit='ms', group='3'),
    0x311: dict(zh='振动检出灵敏度', lo=50, hi=500, default=100, unit='%', group='3'),
    0x324: dict(zh='转动惯量推定开始值', lo=0, hi=20000, default=300, unit='%', group='3'),
    0x401: dict(zh='第1段第1转矩指令滤波时间参数', dec=2, lo=0, hi=65535, default=100, unit='ms', group='4'),
    0x408: dict(zh='转矩类功能开关', fmt='HEX', hi=0x1111, group='4', bits=nibbles([
        (0, 4, '第1段陷波滤波器选择', SWITCH), (8, 4, '第2段陷波滤波器选择', SWITCH),
        (12, 4, '摩擦补偿选择', ['不使用摩擦补偿', '使用摩擦补偿'])])),
    0x409: dict(zh='第1段陷波滤波器频率', lo=50, hi=5000, default=5000, unit='Hz', group='4'),
    0x40A: dict(zh='第1段陷波滤波器Q值', dec=2, lo=50, hi=1000, default=70, unit='-', group='4'),
    0x40B: dict(zh='第1段陷波滤波器深度', dec=3, lo=0, hi=1000, default=0, unit='-', group='4'),
    0x40C: dict(zh='第2段陷波滤波器频率', lo=50, hi=5000, default=5000, unit='Hz', group='4'),
    0x40D: dict(zh='第2段陷波滤波器Q值', dec=2, lo=50, hi=1000, default=70, unit='-', group='4'),
    0x453: dict(zh='转矩补偿开关', fmt='HEX', hi=0x0011, group='4'),
    0x454: dict(zh='转矩补偿增益', lo=0, hi=1000, default=100, unit='%', group='4'),
    0x456: dict(zh='扫描转矩指令振幅', lo=1, hi=800, default=15, unit='%', group='4'),
    0x460: dict(zh='陷波滤波器调整开关', fmt='HEX', hi=0x0101, default=0x0101, group='4'),
    0x481: dict(zh='磁极检测速度环增益', dec=1, lo=10, hi=20000, default=400, unit='Hz', group='4'),
    0x482: dict(zh='磁极检测速度环积分时间', dec=2, lo=15, hi=51200, default=3000, unit='ms', group='4'),
    0x486: dict(zh='磁极检测指令加减速时间', lo=0, hi=100, default=25, unit='ms', group='4'),
    0x487: dict(zh='磁极检测指令恒速时间', lo=0, hi=300, default=0, unit='ms', group='4'),
    0x488: dict(zh='磁极检测指令等待时间', lo=50, hi=500, default=100, unit='ms', group='4'),
    0x490: dict(zh='磁极检测负载水平', lo=0, hi=500, default=100, unit='%', group='4'),
    0x493: dict(zh='磁极检测指令速度', lo=0, hi=200, default=50, unit='min-1', group='4'),
    0x494: dict(zh='磁极检测移动允许范围', lo=0, hi=65535, default=250, unit='0.001rev', group='4'),
    0x495: dict(zh='磁极检测确认转矩指令', lo=0, hi=200, default=100, unit='%', group='4'),
    0x498: dict(zh='磁极检测误差允许范围', lo=0, hi=30, default=10, unit='deg', group='4'),
    0x522: dict(zh='定位完成幅度', length=4, lo=0, hi=1073741824, default=7, unit='指令单位', group='5'),
    0x530: dict(zh='程序JOG运转相关开关', fmt='HEX', hi=0x0005, group='5', bits=nibbles([
        (0, 4, '程序JOG运转模式', ['(等待→正转)×次数', '(等待→反转)×次数', '(等待→正转)×次数→(等待→反转)×次数',
                              '(等待→反转)×次数→(等待→正转)×次数', '(等待→正转→等待→反转)×次数',
                              '(等待→反转→等待→正转)×次数'])])),
    0x531: dict(zh='程序JOG移动距离', length=4, lo=1, hi=1073741824, default=32768, unit='指令单位', group='5'),
    0x532: dict(zh='程序JOG移动速度(直线)', lo=1, hi=10000, default=500, unit='mm/s', group='5'),
    0x533: dict(zh='程序JOG移动速度', lo=1, hi=10000, default=500, unit='min-1', group='5'),
    0x534: dict(zh='程序JOG加减速时间', lo=2, hi=10000, default=100, unit='ms', group='5'),
    0x535: dict(zh='程序JOG等待时间', lo=0, hi=10000, default=100, unit='ms', group='5'),
    0x536: dict(zh='程序JOG移动次数', lo=0, hi=1000, default=1, unit='次', group='5'),
    0x605: dict(zh='编码器设置', fmt='HEX', hi=0x0033, group='6', bits=nibbles([
        (0, 4, '第一编码器类型', ['增量式', '单圈绝对值', '多圈绝对值', '旋转变压器']),
        (4, 4, '通信频率', ['2.5MHz', '4MHz', '5MHz', '10MHz'])])),
    0x640: dict(zh='黑匣子触发选择', fmt='HEX', hi=0x00FF, group='6'),
    0x641: dict(zh='黑匣子采样间隔', lo=1, hi=1000, default=10, unit='ms', group='6'),
    0x660: dict(zh='电流零点调整U相', sign=True, lo=-512, hi=511, default=0, unit='-', group='6', levels=['ACCLVL_USER3'] * 4),
    0x661: dict(zh='电流零点调整V相', sign=True, lo=-512, hi=511, default=0, unit='-', group='6', levels=['ACCLVL_USER3'] * 4),
    0x680: dict(zh='龙门同步功能开关', fmt='HEX', hi=0x0011, common=True, group='6', bits=nibbles([
        (0, 4, '龙门同步选择', SWITCH), (4, 4, '主轴选择', ['A轴', 'B轴'])])),
    0x6C0: dict(zh='龙门功能开关', fmt='HEX', hi=0x0002, group='6', bits=nibbles([
        (0, 4, '龙门功能选择', ['无效', '主轴', '从轴'])])),
    0x6C1: dict(zh='龙门补偿功能选择', fmt='HEX', hi=0x0011, group='6', bits=nibbles([
        (0, 4, '位置补偿表功能', SWITCH), (4, 4, '同步补偿功能', SWITCH)])),
    0x6C2: dict(zh='龙门协调停止模式', lo=0, hi=2, default=0, group='6'),
    0x6C3: dict(zh='龙门轴间位置偏差过大警告值', lo=0, hi=65535, default=10000, unit='指令单位', group='6'),
    0x6C4: dict(zh='龙门轴间位置偏差过大警报值', lo=0, hi=65535, default=20000, unit='指令单位', group='6'),
    0x6C7: dict(zh='龙门同步位置环比例增益', dec=1, lo=10, hi=20000, default=400, unit='1/s', group='6'),
    0x6C8: dict(zh='龙门同步位置环积分时间', dec=1, lo=0, hi=50000, default=0, unit='ms', group='6'),
    0x6C9: dict(zh='龙门同步速度限幅', lo=0, hi=10000, default=100, unit='min-1', group='6'),
    0x6CB: dict(zh='龙门协调停止完成速度阈值', sign=True, lo=-1000, hi=1000, default=20, unit='min-1', group='6'),
    0x6A0: dict(zh='试运行应用开关', fmt='HEX', hi=0x0111, group='6', bits=nibbles([
        (0, 4, '试运行限位', SWITCH), (8, 4, '试运行测试位', SWITCH)])),
    0xE00: dict(zh='电机型号代码', fmt='HEX', hi=0xFFFF, ro=True, group='7', levels=['ACCLVL_SYSTEM'] * 4),
    0xE15: dict(zh='电机额定转矩', dec=2, lo=0, hi=65535, default=318, ro=True, unit='N·m', group='7'),
    0xE50: dict(zh='编码器类型', fmt='HEX', hi=0xFFFF, ro=True, group='7'),
    0xE51: dict(zh='编码器分辨率', length=4, lo=0, hi=0x7FFFFFFF, default=1048576, ro=True, unit='pulse/rev', group='7'),
    0xE52: dict(zh='编码器多圈数据上限', lo=0, hi=65535, default=65535, ro=True, unit='rev', group='7'),
    0xE71: dict(zh='驱动器额定电流', dec=1, lo=0, hi=65535, default=28, ro=True, unit='A', group='7'),
    0xE72: dict(zh='驱动器最大电流', dec=1, lo=0, hi=65535, default=85, ro=True, unit='A', group='7'),
    0xE73: dict(zh='驱动器额定功率', lo=0, hi=65535, default=400, ro=True, unit='W', group='7'),
    0xF03: dict(zh='电机额定速度', lo=0, hi=10000, default=3000, ro=True, unit='min-1', group='7'),
    0xF06: dict(zh='电机最大速度', lo=0, hi=10000, default=6000, ro=True, unit='min-1', group='7'),
    0xF09: dict(zh='电机转动惯量', dec=2, lo=0, hi=65535, default=26, ro=True, unit='kg·cm²', group='7'),
    0xF0A: dict(zh='电机极对数', lo=1, hi=64, default=5, ro=True, unit='-', group='7'),
    0xFA0: dict(zh='速度脉动补偿开关', fmt='HEX', hi=0x0001, group='7'),
    0xFA1: dict(zh='速度脉动补偿增益', lo=0, hi=1000, default=100, unit='%', group='7'),
    0xFA2: dict(zh='速度脉动补偿速度阈值', lo=0, hi=10000, default=100, unit='min-1', group='7'),
    0xFA3: dict(zh='速度脉动补偿滤波', dec=2, lo=0, hi=6400, default=0, unit='ms', group='7'),
}
GROUPS = [('1', '基本设定'), ('2', '增益类'), ('3', '速度类'), ('4', '转矩类'), ('5', '位置与程序JOG'),
          ('6', '输入输出与应用'), ('7', '电机与编码器')]

def pn_filler():
    """Further parameters of a realistic table, so the parameter editor has pages to show."""
    extra = {}
    for i in range(0x001, 0x010):
        extra[i] = dict(zh='功能选择开关%X' % i, fmt='HEX', hi=0x1111, group='1')
    for i in range(0x105, 0x120):
        extra[i] = dict(zh='增益参数%03X' % i, dec=1, lo=10, hi=20000, default=400, unit='Hz', group='2')
    for i in range(0x200, 0x220):
        extra[i] = dict(zh='位置控制参数%03X' % i, lo=0, hi=65535, default=0, unit='-', group='5')
    for i in range(0x300, 0x320):
        extra[i] = dict(zh='速度控制参数%03X' % i, lo=0, hi=10000, default=0, unit='min-1', group='3')
    for i in range(0x400, 0x420):
        extra[i] = dict(zh='转矩控制参数%03X' % i, dec=2, lo=0, hi=65535, default=100, unit='ms', group='4')
    for i in range(0x500, 0x530):
        extra[i] = dict(zh='顺序控制参数%03X' % i, lo=0, hi=65535, default=0, unit='-', group='5')
    return extra

# The IO assignment registers: signal (bits 0-7), polarity (8-11) and axis (12-15), the three
# fields the IO window offers. The axis options are trimmed to the drive's axes when it is built.
IO_AXES = ['A轴', 'B轴', 'C轴', 'D轴']
IO_POLARITY = ['正逻辑', '负逻辑']
IO_INPUTS = ['不分配', '伺服使能', '比例控制', '正转禁止', '反转禁止', '报警复位', '正转外部转矩限制',
             '反转外部转矩限制', '原点复归减速', '控制方式切换', '零位固定', '指令脉冲禁止', '增益切换', '急停']
IO_OUTPUTS = ['不分配', '定位完成', '速度一致', '旋转检出', '伺服准备就绪', '转矩限制中', '速度限制中',
              '制动器控制', '警告', '报警', '定位接近']

def io_bits(signals):
    fields = nibbles([(0, 8, '信号分配', signals), (8, 4, '极性配置', IO_POLARITY)])
    fields.append({"Start": "12", "Length": "4", "Names": names('轴选择'),
                   "ValueList": [{"Value": '%X' % (v + 1), "Names": names(t)} for v, t in enumerate(IO_AXES)]})
    return fields

def io_registers():
    """Inputs 1-16 (Pn590-59F) and outputs 1-16 (Pn5B0-5BF), each on axis A with its own signal."""
    regs = {}
    for k in range(16):
        regs[0x590 + k] = dict(zh='输入信号选择%d' % (k + 1), fmt='HEX', hi=0xFFFF, group='6',
                               default=0x1000 + (k + 1) % len(IO_INPUTS), bits=io_bits(IO_INPUTS))
        regs[0x5B0 + k] = dict(zh='输出信号选择%d' % (k + 1), fmt='HEX', hi=0xFFFF, group='6',
                               default=0x1000 + (k + 1) % len(IO_OUTPUTS), bits=io_bits(IO_OUTPUTS))
    return regs

# ---------------------------------------------------------------- operation registers (area 2)
OP_KNOWN = {
    0x000: dict(zh='操作模式', fmt='HEX', hi=0xFFFF), 0x001: dict(zh='操作命令', hi=0xFFFF),
    0x004: dict(zh='操作状态', ro=True), 0x005: dict(zh='操作结果', ro=True),
    0x006: dict(zh='轨迹操作模式', fmt='HEX', hi=0xFFFF, common=True), 0x007: dict(zh='轨迹开始', common=True),
    0x008: dict(zh='扫频通道选择', fmt='HEX', hi=0xFFFF),
    0x017: dict(zh='参数写入保存', fmt='HEX'),
    0x030: dict(zh='原点搜索速度', lo=0, hi=10000, default=60, unit='min-1'),
    0x031: dict(zh='程序JOG命令', hi=0xFFFF), 0x032: dict(zh='JOG速度指令', sign=True, lo=-10000, hi=10000, unit='min-1'),
    0x050: dict(zh='单参数调谐模式', fmt='HEX', hi=0x0003, bits=nibbles([
        (0, 4, '调谐模式', ['重视稳定性', '标准', '定位专用', '防过冲定位专用'])])),
    0x051: dict(zh='单参数调谐值1', lo=1, hi=2000, default=1), 0x052: dict(zh='单参数调谐值2', lo=1, hi=2000, default=1),
    0x053: dict(zh='单参数调谐完成码', lo=1, hi=30, default=4), 0x054: dict(zh='自动陷波调整状态', fmt='HEX', ro=True),
    0x055: dict(zh='A型抑振调整状态', fmt='HEX', ro=True),
    0x090: dict(zh='高级调谐惯量辨识', fmt='HEX', hi=0x0001, bits=nibbles([
        (0, 4, '惯量辨识', ['进行惯量辨识', '不进行惯量辨识'])])),
    0x091: dict(zh='高级调谐模式', fmt='HEX', hi=0x0003, bits=nibbles([
        (0, 4, '调谐模式', ['重视稳定性', '标准', '定位专用', '防过冲定位专用'])])),
    0x092: dict(zh='高级调谐可移动范围', length=4, sign=True, lo=-99990, hi=99990, default=300, unit='1000指令单位'),
    0x094: dict(zh='高级调谐进度', fmt='HEX', ro=True),
    # Second-generation drives number their structures 1-3, so the range admits 3.
    0x095: dict(zh='机械结构选择', fmt='HEX', hi=0x0003, bits=nibbles([
        (0, 4, '机械结构', ['刚体', '滚珠丝杠', '皮带传动'])])),
    0x096: dict(zh='高级调谐结果码', sign=True, ro=True),
    0x061: dict(zh='转矩JOG指令', sign=True, dec=1, lo=-3000, hi=3000, unit='%'), 0x062: dict(zh='转矩JOG时间', unit='ms'),
    0x070: dict(zh='报警复位'), 0x073: dict(zh='多圈数据清除'),
    0x080A: dict(zh='参数初始化'),
    0x104: dict(zh='轨迹采样时间', ro=True, common=True, unit='0.1us'),
    0x105: dict(zh='轨迹采样倍数下限', ro=True, common=True), 0x106: dict(zh='轨迹采样倍数上限', ro=True, common=True),
    0x107: dict(zh='轨迹通道数上限', ro=True, common=True), 0x10B: dict(zh='轨迹缓冲区最大长度', ro=True, common=True, unit='word'),
    0x300: dict(zh='表执行控制模式'), 0x301: dict(zh='表执行位置限制', unit='rev'),
    0x302: dict(zh='表执行状态', ro=True), 0x303: dict(zh='表执行注入位置', fmt='HEX'),
    0x410: dict(zh='电流零点调整命令'), 0x411: dict(zh='电流零点调整结果U', sign=True, ro=True),
    0x412: dict(zh='电流零点调整结果V', sign=True, ro=True),
}
TRACE_OP = {
    0x100: ('轨迹通道数', {}), 0x101: ('轨迹数据格式', {}), 0x103: ('轨迹采样倍数', {}), 0x10A: ('轨迹缓冲区长度', {'unit': 'word'}),
    0x120: ('数值通道轴号', {'count': 16}), 0x130: ('数值通道寄存器号', {'count': 16, 'fmt': 'HEX'}),
    0x140: ('IO通道轴号', {'count': 16}), 0x150: ('IO通道位号', {'count': 16, 'fmt': 'HEX'}),
    0x200: ('预触发采样数', {}), 0x201: ('触发字A', {'fmt': 'HEX'}), 0x202: ('触发电平A', {'length': 4, 'sign': True, 'lo': -2147483648, 'hi': 2147483647}),
    0x204: ('触发位置', {'ro': True}), 0x205: ('轨迹状态', {'ro': True}), 0x206: ('轨迹写指针', {'length': 4, 'ro': True, 'fmt': 'HEX'}),
    0x208: ('多重触发模式', {'fmt': 'HEX'}), 0x209: ('触发字B', {'fmt': 'HEX'}), 0x20A: ('触发电平B', {'length': 4, 'sign': True, 'lo': -2147483648, 'hi': 2147483647}),
}
# Decimal-numbered blocks used by the ripple detection and the position compensation table.
def op_blocks():
    d = {0x063: dict(zh='脉动检测状态', ro=True), 0x064: dict(zh='脉动检测点数', ro=True),
         0x065: dict(zh='脉动检测点数设定'), 0x066: dict(zh='脉动检测等待时间', unit='ms'),
         0x067: dict(zh='脉动检测移动速度', unit='min-1'), 0x068: dict(zh='脉动检测加速时间', unit='ms')}
    for k in range(64):
        d[0xD00 + 2 * k] = dict(zh='脉动检测值%d' % k, length=4, sign=True, ro=True, lo=-2147483648, hi=2147483647)
    d[0xB6] = dict(zh='速度脉动补偿增益', lo=0, hi=1000, unit='%')
    for k in range(18):
        row, col = divmod(k, 3)
        d[0xB7 + k] = dict(zh='脉动补偿%d%s' % (row + 1, ['阶次', '振幅', '相位'][col]), sign=(col == 1),
                           lo=-32768 if col == 1 else 0, hi=32767 if col == 1 else 65535)
    for j in range(16):
        d[0x10000 + 256 * j] = dict(zh='扫频激励表%d' % j, count=256, sign=True, lo=-32768, hi=32767, common=True)
    for k in range(255):
        d[0x15000 + 2 * k] = dict(zh='位置补偿表%d' % k, length=4, sign=True, lo=-2147483648, hi=2147483647,
                                   unit='指令单位')
    return d

# ---------------------------------------------------------------- monitor registers (area 4)
MON_KNOWN = {
    0x000: ('电机转速', dict(sign=True, unit='min-1')), 0x001: ('速度指令', dict(sign=True, unit='min-1')),
    0x002: ('转矩指令', dict(sign=True, unit='%')), 0x003: ('旋转角1', dict(length=4, unit='pulse')),
    0x005: ('输入信号监视', dict(fmt='HEX')), 0x006: ('输出信号监视', dict(fmt='HEX')),
    0x007: ('输入指令脉冲速度', dict(sign=True, unit='min-1')), 0x008: ('位置偏差量', dict(length=4, sign=True, unit='指令单位')),
    0x009: ('累计负载率', dict(unit='%')), 0x00B: ('再生负载率', dict(unit='%')), 0x00C: ('DB电阻功耗', dict(unit='%')),
    0x00D: ('输入指令脉冲计数器', dict(length=4, fmt='HEX')), 0x00E: ('反馈脉冲计数器', dict(length=4, fmt='HEX')),
    0x010: ('反馈脉冲计数', dict(length=4, sign=True, unit='pulse')), 0x012: ('电流检出值', dict(unit='%')), 0x014: ('有效增益', dict()),
    0x016: ('累计运行时间', dict(length=4, unit='0.1s')), 0x018: ('电机温度', dict(sign=True, unit='℃')),
    0x019: ('驱动器温度', dict(sign=True, unit='℃')), 0x01A: ('编码器温度', dict(sign=True, unit='℃')),
    0x01B: ('电机负载率', dict(unit='%')), 0x01D: ('振动检出频率', dict(unit='Hz')),
    0x048: ('U相电流', dict(sign=True, unit='A')), 0x049: ('V相电流', dict(sign=True, unit='A')),
    0x04A: ('W相电流', dict(sign=True, unit='A')), 0x04B: ('d轴电流', dict(sign=True, unit='A')),
    0x04C: ('q轴电流', dict(sign=True, unit='A')), 0x04D: ('电角度', dict(unit='deg')), 0x04E: ('机械角度', dict(unit='deg')),
    0x083: ('多圈数据', dict(length=4, sign=True, unit='rev')), 0x094: ('单圈数据', dict(length=4, unit='pulse')),
    0x107: ('轨迹状态监视', dict()),
    0x110: ('内部信号监视', dict(fmt='HEX')), 0x120: ('内部输入信号监视', dict(fmt='HEX')),
    0x130: ('内部输出信号监视', dict(fmt='HEX')), 0x123: ('调谐状态监视', dict()), 0x140: ('增益切换状态', dict()),
    # The alarm history: ten records, one element each in these arrays (the alarm window reads them).
    0x500: ('报警历史代码', dict(fmt='HEX', count=10)), 0x50A: ('报警历史1', dict(fmt='HEX')),
    0x51B: ('伺服状态字', dict(fmt='HEX')), 0x51C: ('警告代码', dict(fmt='HEX')),
    0x52A: ('报警发生时间', dict(length=4, unit='0.1s', count=10)),
    0x701: ('最大转矩', dict(unit='%')), 0x702: ('最大转速', dict(unit='min-1')), 0x705: ('额定转速', dict(unit='min-1')),
    0x835: ('报警时电机速度', dict(length=4, count=10)), 0x83F: ('报警时母线电压', dict(length=4, count=10)),
    0x849: ('报警时电流', dict(length=4, count=10)), 0x853: ('报警时输入信号', dict(length=4, fmt='HEX', count=10)),
    0x867: ('报警时输出信号', dict(length=4, fmt='HEX', count=10)),
}
def mon_filler():
    d = {}
    for i in list(range(0x50B, 0x51B)):
        d[i] = ('报警历史%d' % (i - 0x509), dict(fmt='HEX'))
    for i in range(0x53E, 0x548):
        d[i] = ('报警发生时间%d' % (i - 0x53D), dict(length=4, unit='0.1s'))
    for i in range(0x080, 0x088):
        if i != 0x083 and i != 0x085:
            d[i] = ('编码器监视%X' % i, dict())
    return d

INFO_KNOWN = {
    0x005: ('固件版本', dict(fmt='HEX', length=4)), 0x008: ('参数版本', dict(fmt='HEX')),
    0x00A: ('Boot版本', dict(fmt='HEX')), 0x00D: ('编码器位数', dict(fmt='HEX')), 0x02D: ('驱动器型号', dict(fmt='DEC', count=8)),
    0x02E: ('驱动器容量', dict(unit='W')), 0x02F: ('驱动器电压等级', dict(unit='V')),
    0x800: ('电机型号', dict(fmt='DEC', count=8)), 0x801: ('电机容量', dict(unit='W')),
    0x802: ('电机电压', dict(unit='V')), 0x803: ('编码器类型', dict(fmt='HEX')),
    0x804: ('编码器分辨率', dict(length=4)), 0x805: ('编码器版本', dict(fmt='HEX')),
    0x806: ('电机序列号', dict(fmt='DEC', count=8)), 0x807: ('编码器序列号', dict(fmt='DEC', count=8)),
    0x845: ('驱动器功能标志', dict(fmt='HEX')),
}

def build(family):
    rnd = random.Random(7 if family == 'TW' else 11)
    windows = json.load(open(os.path.join(HERE, 'register_windows.json'), encoding='utf-8'))
    used = {}
    for key, wins in windows.items():
        a, i = key.split(':')
        used[(int(a), int(i, 16))] = wins

    pn = dict(pn_filler())
    pn.update(io_registers())
    pn.update(PN_KNOWN)
    for (a, i) in used:
        if a == 0 and i not in pn:
            pn[i] = dict(zh='参数%03X' % i, lo=0, hi=65535, unit='-', group='6')
    pn_list = []
    for i in sorted(pn):
        p = dict(pn[i]); zh = p.pop('zh')
        # Some parameters are hidden from operators on bus variants.
        if 'levels' not in p and i >= 0xE00:
            p['levels'] = ['ACCLVL_USER2', 'ACCLVL_USER3', 'ACCLVL_USER2', 'ACCLVL_SYSTEM']
        pn_list.append(reg(i, 'Pn%03X' % i, zh, **p))

    op = dict(op_blocks())
    op.update(OP_KNOWN)
    for i, (zh, extra) in TRACE_OP.items():
        op[i] = dict(zh=zh, common=True, **extra)
    for (a, i) in used:
        if a == 2 and i not in op:
            op[i] = dict(zh='操作寄存器%04X' % i)
    op_list = []
    for i in sorted(op):
        p = dict(op[i]); zh = p.pop('zh')
        if p.get('sign') and 'lo' not in p:
            p['lo'], p['hi'] = -32768, 32767
        p.setdefault('e2', 'PRMDEF_NO_EEPROM')
        op_list.append(reg(i, 'Op%04X' % i, zh, group='0', **p))

    mon = dict(mon_filler()); mon.update(MON_KNOWN)
    for (a, i) in used:
        if a == 4 and i not in mon:
            mon[i] = ('监视%03X' % i, dict())
    mon_list = []
    for i in sorted(mon):
        zh, p = mon[i]; p = dict(p)
        length = p.pop('length', 2)
        sign = p.pop('sign', False)
        lo, hi = (-(1 << (8 * length - 1)), (1 << (8 * length - 1)) - 1) if sign else (0, (1 << (8 * length)) - 1)
        if i == 0x000:
            p['dec'] = 1
        mon_list.append(reg(i, 'Un%03X' % i, zh, length=length, sign=sign, lo=lo, hi=hi, ro=True,
                            e2='PRMDEF_NO_EEPROM', **p))

    info = dict(INFO_KNOWN)
    for (a, i) in used:
        if a == 3 and i not in info:
            info[i] = ('信息%03X' % i, dict())
    info_list = []
    for i in sorted(info):
        zh, p = info[i]; p = dict(p)
        info_list.append(reg(i, 'Info%03X' % i, zh, ro=True, common=True, e2='PRMDEF_NO_EEPROM',
                             hi=0xFFFFFFFF if p.get('length') == 4 else 0xFFFF, **p))

    trace_list = [reg(0, 'Trace0000', '轨迹数据缓冲区', count=1, ro=True, common=True, e2='PRMDEF_NO_EEPROM')]

    tv = []
    channels = ['电机转速', '速度指令', '转矩指令', '位置偏差', '位置指令速度', '位置放大器偏差', '母线电压', 'U相电流',
                'V相电流', 'd轴电流', 'q轴电流', '电角度', '编码器位置', '负载转矩推定', '速度前馈', '转矩前馈',
                '有效增益', '累计负载率', '再生负载率', '电机温度']
    for n in range(96):
        zh = channels[n] if n < len(channels) else '内部信号%02X' % n
        # Scale codes as drives in the field carry them: "MAXTRQC" (0xE701) scales by the axis's
        # maximum speed, "OSVELCC" (0xE702) by its maximum torque.
        base = 'MAXTRQC' if 'speed' in zh or '速' in zh else 'OSVELCC' if '转矩' in zh else ''
        tv.append({"SelNo": '%02X' % n, "VxSftL": str(rnd.choice([0, 0, 2, 4])), "VxSftR": str(rnd.choice([0, 8, 15])),
                   "AvrgSel": rnd.choice(['true', 'false']), "BaseValue": base,
                   "Unit": rnd.choice(['min-1', '%', 'pulse', 'V', 'A']) if n >= len(channels) else
                   ('min-1' if '速' in zh else '%' if '转矩' in zh else '-'),
                   "Group": str(1 + n // 16), "UserLevel": "ACCLVL_USER1",
                   "UserLevel_AP": 'ACCLVL_USER1', "UserLevel_PN": 'ACCLVL_USER1',
                   "UserLevel_M3": 'ACCLVL_USER2' if n >= 64 else 'ACCLVL_USER1',
                   "UserLevel_ECAT": 'ACCLVL_SYSTEM' if n >= 80 else 'ACCLVL_USER1',
                   "Names": names(zh)})
    tb = []
    bits = ['伺服ON', '报警', '警告', '定位完成', '速度一致', '旋转检出', '转矩限制', '速度限制', '制动器', '伺服就绪',
            '正转侧禁止', '反转侧禁止', '原点完成', '紧急停止']
    for n in range(48):
        zh = bits[n] if n < len(bits) else '内部位%02X' % n
        tb.append({"SelNo": '%02X' % n, "UserLevel_AP": 'ACCLVL_USER1', "UserLevel_PN": 'ACCLVL_USER1',
                   "UserLevel_M3": 'ACCLVL_USER1', "UserLevel_ECAT": 'ACCLVL_USER2' if n >= 32 else 'ACCLVL_USER1',
                   "Names": names(zh)})
    alarms = []
    kinds = ['参数异常', '主回路异常', '过电流', '再生异常', '过电压', '欠电压', '过速', '过载', '编码器异常', '位置偏差过大',
             '温度异常', '通信异常', '龙门偏差过大', '电机不匹配']
    for n in range(200):
        code = 0x020 + n * 4 if n < 150 else 0x900 + (n - 150) * 2
        warn = code >= 0x900
        zh = kinds[n % len(kinds)] + ('警告' if warn else '') + '%d' % (n // len(kinds))
        alarms.append({"SelNo": '%03X' % code, "IDName": ('A.%03X' % code), "ENUMName": 'ALM_%03X' % code,
                       "WRNALM": 'WRN' if warn else 'ALM', "EEPROM": 'NOEEPROM' if n % 5 == 0 else 'EEPROM',
                       "RESET": 'NORESET' if n % 7 == 0 else 'RESET',
                       "EncoderInvalid": 'TRUE' if '编码器' in zh else 'FALSE',
                       "PosDataInvalid": 'TRUE' if '编码器' in zh or '偏差' in zh else 'FALSE',
                       "StopMode": '0x1' if n % 3 == 0 else '0xF' if n % 3 == 1 else '0x0',
                       "OverLoad": 'OLF' if '过载' in zh else 'RGOL' if '再生' in zh else '',
                       "ErrorExt": '', "Names": names(zh, 'A.%03X' % code)})
    doc = {"Version": 'V1.0.%s' % ('7' if family == 'TW' else '3'),
           "GroupDefine": [{"ID": '0', "Names": names('操作与监视')}] + [{"ID": g, "Names": names(t)} for g, t in GROUPS],
           "TableList": [{"Name": 'PnRegDef', "ParamList": pn_list}, {"Name": 'OpeRegDef', "ParamList": op_list},
                         {"Name": 'InfoRegDef', "ParamList": info_list}, {"Name": 'UnRegDef', "ParamList": mon_list},
                         {"Name": 'TraceDef', "ParamList": trace_list}],
           "FunctionTabls": {"TraceValueTable": tv, "TraceBitTable": tb, "Warn&ErrorTable": alarms}}
    return doc, used, (len(pn_list), len(op_list), len(info_list), len(mon_list))

def main():
    os.makedirs(OUT, exist_ok=True)
    files = {'TW': 'ZKTW_0000B001.json', 'P4': 'ZKP4_0000A001.json'}
    used = None
    for fam, name in files.items():
        doc, used, counts = build(fam)
        with open(os.path.join(OUT, name), 'w', encoding='utf-8') as f:
            json.dump(doc, f, ensure_ascii=False, indent=1)
        print(name, 'Pn/Op/Info/Mon =', counts)
    area_names = {0: 'Pn', 2: 'Op', 3: 'Info', 4: 'Un'}
    lines = ['| Register | Area | Classes that use it |', '|---|---|---|']
    for (a, i) in sorted(used):
        lines.append('| %s%0*X | %d | %s |' % (area_names.get(a, 'Trace'), 4 if a == 2 else 3, i, a, '; '.join(used[(a, i)])))
    with open(os.path.join(DATA, 'README.md'), 'w', encoding='utf-8') as f:
        f.write('# Sample drive database\n\n'
                '- `Param/ZK-Series/`: the sample drive database, our own, written from the file format.\n'
                '  `ZKTW_0000B001.json` (family TW, model id 0xB001) and `ZKP4_0000A001.json` (family P4, model\n'
                '  id 0xA001) define the same registers; the build copies the folder to `<root>/Resource/Database`\n'
                '  so the application starts with it, and the simulated drive answers from these definitions.\n'
                '  Both files are generated by `resources/tools/make_sample_database.py`; edit the script, not the JSON.\n'
                '- The tests load it too (`ZK_SAMPLE_DATABASE`); their loader fixtures are in `tests/data`.\n\n'
                '## Registers and the classes that use them\n\n'
                'Every register below is defined in both sample files (area 0 Pn, 2 operation, 3 information,\n'
                '4 monitor, 5 trace). When a class needs a further register, add it to\n'
                '`tools/register_windows.json` ("area:index in hex" -> class names), give it attributes in the\n'
                'script when the defaults do not fit, and run the script again.\n\n')
        f.write('\n'.join(lines) + '\n')

main()
