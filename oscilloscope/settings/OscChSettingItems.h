#pragma once

#include "oscilloscope/model/OscChannels.h"
#include "widgets/LTreeItem.h"

#include <QItemDelegate>

class OscilloscopeModel;
class QWidget;

// Rows of the oscilloscope's channel setting trees. A row keeps no copy of its channel: every
// read and write goes through the model's set accessors with the row's device and channel
// key. Edits are stored at once and followed by a calculation and a replot; the check column
// shows or hides the channel's curves without storing it. Thread: GUI thread.

// Axis text of a channel row: "轴A" to "轴D", "轴?" for any other axis.
QString oscAxisText(int axis);

// What both row kinds share: the device and channel they stand for, the model they read
// through, the check column that shows or hides the channel's curves, and the editor calls.
class OscChannelItem : public LTreeItem
{
    Q_OBJECT
public:
    OscChannelItem(LTreeModel *treeModel, int columns, int device, quint32 key, OscilloscopeModel *model);

    void setData(int column, int role, const QVariant &value) override;
    virtual QWidget *createEditor(int column, QWidget *parent) const = 0;
    virtual void setEditorData(QWidget *editor, int column) const = 0;
    virtual void setModelData(QWidget *editor, int column) = 0;

    int device() const { return m_device; }
    quint32 key() const { return m_key; }

protected:
    // The device's set; false when the row was made for a device the model does not hold.
    bool readSet(S_OscDeviceSet &set) const;
    // Stores the edited set, recalculates and replots.
    void store(const S_OscDeviceSet &set);
    virtual int visibleColumn() const = 0;
    virtual void showCurves(const S_OscDeviceSet &set, bool visible) = 0;

    const int m_device;
    const quint32 m_key;
    OscilloscopeModel *const m_model;
    bool m_filled = false;
};

// A value channel: name, unit, visible, colour, X offset, Y offset, scale.
class OscValueItem : public OscChannelItem
{
    Q_OBJECT
public:
    enum Column { Name, Unit, Visible, Colour, XOffset, YOffset, Scale, ColumnCount };

    OscValueItem(LTreeModel *treeModel, int device, quint32 key, OscilloscopeModel *model);

    QWidget *createEditor(int column, QWidget *parent) const override;
    void setEditorData(QWidget *editor, int column) const override;
    void setModelData(QWidget *editor, int column) override;

signals:
    // Asks the model for a rebuild of the plot.
    void signal_groupSetChanged();

protected:
    int visibleColumn() const override { return Visible; }
    void showCurves(const S_OscDeviceSet &set, bool visible) override;
};

// An IO channel: name, visible, colour.
class OscIOItem : public OscChannelItem
{
    Q_OBJECT
public:
    enum Column { Name, Visible, Colour, ColumnCount };

    OscIOItem(LTreeModel *treeModel, int device, quint32 key, OscilloscopeModel *model);

    QWidget *createEditor(int column, QWidget *parent) const override;
    void setEditorData(QWidget *editor, int column) const override;
    void setModelData(QWidget *editor, int column) override;

protected:
    int visibleColumn() const override { return Visible; }
    void showCurves(const S_OscDeviceSet &set, bool visible) override;
};

// Opens the row's own editor for a cell: mode 0 for the value tree, 1 for the IO tree.
class OscChSettingDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit OscChSettingDelegate(int mode, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    OscChannelItem *itemOf(const QModelIndex &index) const;

    const int m_mode;
};
