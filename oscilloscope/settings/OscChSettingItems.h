#pragma once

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

// A value channel: name, unit, visible, colour, X offset, Y offset, scale.
class OscValueItem : public LTreeItem
{
    Q_OBJECT
public:
    enum Column { Name, Unit, Visible, Colour, XOffset, YOffset, Scale, ColumnCount };

    OscValueItem(LTreeModel *treeModel, int device, quint32 key, OscilloscopeModel *model);

    void setData(int column, int role, const QVariant &value) override;
    QWidget *createEditor(int column, QWidget *parent) const;
    void setEditorData(QWidget *editor, int column) const;
    void setModelData(QWidget *editor, int column);

    int device() const { return m_device; }
    quint32 key() const { return m_key; }

signals:
    // Asks the model for a rebuild of the plot.
    void signal_groupSetChanged();

private:
    const int m_device;
    const quint32 m_key;
    OscilloscopeModel *const m_model;
    bool m_filled = false;
};

// An IO channel: name, visible, colour.
class OscIOItem : public LTreeItem
{
    Q_OBJECT
public:
    enum Column { Name, Visible, Colour, ColumnCount };

    OscIOItem(LTreeModel *treeModel, int device, quint32 key, OscilloscopeModel *model);

    void setData(int column, int role, const QVariant &value) override;
    QWidget *createEditor(int column, QWidget *parent) const;
    void setEditorData(QWidget *editor, int column) const;
    void setModelData(QWidget *editor, int column);

    int device() const { return m_device; }
    quint32 key() const { return m_key; }

private:
    const int m_device;
    const quint32 m_key;
    OscilloscopeModel *const m_model;
    bool m_filled = false;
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
    LTreeItem *itemOf(const QModelIndex &index) const;

    const int m_mode;
};
