#pragma once

// The background colours one model cell showed, in order, recorded from the model's change
// signals. A colour that lasts only a while (a fresh read settles after a delay) is then checked
// without sampling it in time. GUI thread.

#include <QAbstractItemModel>
#include <QColor>
#include <QObject>
#include <QPersistentModelIndex>
#include <QStringList>

class ColourTrail : public QObject
{
public:
    explicit ColourTrail(const QModelIndex &cell) : cell(cell)
    {
        connect(cell.model(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QVector<int> &roles) {
                    if (!roles.isEmpty() && !roles.contains(Qt::BackgroundRole))
                        return;
                    if (!this->cell.isValid() || from.parent() != this->cell.parent())
                        return;
                    if (this->cell.row() < from.row() || this->cell.row() > to.row() ||
                        this->cell.column() < from.column() || this->cell.column() > to.column())
                        return;
                    const QString name = this->cell.data(Qt::BackgroundRole).value<QColor>().name();
                    if (colours.isEmpty() || colours.last() != name)
                        colours << name;
                });
    }

    // Each colour once per change, e.g. {fresh, settled}.
    QStringList colours;

private:
    QPersistentModelIndex cell;
};
