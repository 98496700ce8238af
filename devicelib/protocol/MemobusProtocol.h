#pragma once

#include "devicelib/records/StaticTable.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

enum E_MemobusErrorCode {
    NO_ERROR_CODE = 0,
    FUNCCODE_ERROR = 1,
    MEMADRES_ERROR = 2,
    MODETYPE_ERROR = 3,
    DATANUMB_ERROR = 4,
    LMITACCS_ERROR = 5,
    RANGOUTS_ERROR = 6,
    DATAADJT_ERROR = 7,
    CONDTION_ERROR = 8,
    COMPETON_ERROR = 9,
    SELAXIS_ERROR = 0x10,
    NOANSWER_ERROR = 0x1001,
    CRC_ERROR = 0x1002,
    DEVNUM_ERROR = 0x1003,
};
Q_DECLARE_METATYPE(E_MemobusErrorCode)

// Error code -> text; codes not in the table have no text.
extern const StaticTable<int, QString> g_MemobusErrorTexts;

QByteArray MemobusCRC16MB(const QByteArray &data);
quint16 MemobusCRC16(const char *data, int size);
void MemobusAppendCRC16MB(QByteArray &frame);
bool MemobusCheckCRC16MB(const QByteArray &frame);

QList<quint8> MemobusPackBE(quint32 value, uint n);
QList<quint32> MemobusUnpackBE(const QByteArray &bytes, int offset, int width, int count);
QByteArray ByteListToArray(const QList<quint8> &bytes);
int Memobus42AnswerLength(int function, quint8 subFunction, int count, int dataLen);

// Length of a drive's exception answer to a register frame: slave, function | 0x80, FF 00,
// sub-function, code, CRC.
constexpr int Memobus42ExceptionLength = 8;

// Whether `answer` can be the answer to `request`. A register frame (answerLength > 0, the
// length of its normal answer) takes only an answer from its slave with its function code and
// sub-function and that length, or the exception form of them in Memobus42ExceptionLength
// bytes; its CRC is judged later by the frame. A generic frame (answerLength 0) takes any
// answer from its slave with a good CRC, whatever its function code: the boot loader refuses
// with other codes than it was asked with.
bool MemobusAnswerBelongs(const QByteArray &request, int answerLength, const QByteArray &answer);

void FunGetBitField(quint32 value, quint8 start, quint8 length, int *out);
void FunSetBitField(int *target, quint8 start, quint8 length, int bits);
