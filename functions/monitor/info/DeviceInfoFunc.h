#pragma once

#include "device/functions/IFunction.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QMultiMap>

class QGroupBox;
class QLabel;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class RegisterCell;

// The drive information window of one device (catalogue id 10): serial, model, power, type
// and version words of the drive, motor and encoder data per axis, the database version and,
// at the system user level, the raw information registers. It reads on link-up and on the
// refresh button, never on the tick.
//
// Threads: GUI thread. A refresh queues one read per cell and blocks until each is answered or
// has waited 1000 ms, but once a read went unanswered it waits no more: a silent drive holds the
// window one answer time, not one per cell. The reads not sent by then never go, and the rows
// of every unanswered read show "未读取".
// It stores each answer in its cell itself, because the node may store it only after the
// blocking read has returned and the rows must show this refresh's answers.
class DeviceInfoFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    static constexpr int ReadWaitMs = 1000;

    DeviceInfoFunc(int deviceIndex, QObject *app);
    ~DeviceInfoFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    // "%1 H", upper-case hexadecimal padded to 4 digits and never cut.
    static QString versionText(quint32 word);
    // The drive type from the model text: the two characters after the first '-'.
    static QString driveTypeText(const QString &model);
    // A model text that is empty or only NUL characters.
    static bool isBlankText(const QString &text);
    // A drive text as shown: up to its first NUL.
    static QString shownText(const QString &text);

    // The cells the refresh reads, in read order.
    QList<RegisterCell *> readOrder() const;
    QTreeWidgetItem *driveRow(int key) const { return m_driveItems.value(key); }
    QTreeWidgetItem *motorRow(int key) const { return m_motorItems.value(key); }

    QToolButton *toolButton_readAll = nullptr;
    QLabel *label_jsonVersion = nullptr;
    QGroupBox *groupBox_info = nullptr;
    QTreeWidget *treeWidget_servo = nullptr;
    QTreeWidget *treeWidget_motor = nullptr;
    QTreeView *treeView = nullptr;

signals:
    void signal_readParam(int area, QList<int> axisList, QList<quint32> indexList);

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_reflashUI();
    void slot_readInfo();
    void updateButtonStyle();

private:
    void setupUi();
    void fillRows();
    QString cellText(int key, int axis) const;
    quint32 cellValue(int key, int axis) const;

    // Whether the cell's read in the last refresh went unanswered.
    bool unread(int key, int axis) const;

    QWidget *m_topWidget = nullptr;
    QMultiMap<int, RegisterCell *> m_readMap;
    QSet<RegisterCell *> m_unread;
    QMap<int, QTreeWidgetItem *> m_driveItems;
    QMap<int, QTreeWidgetItem *> m_motorItems;
    int m_axisCount = 0;
};
