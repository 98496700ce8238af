#pragma once

#include "device/functions/IDriveSequenceOwner.h"
#include "device/functions/IFunction.h"

#include <QList>

#include <functional>

class BaseAxisFunc;
class BaseMutiAxisWidget;

// A function of one device made of one per-axis part per axis of the device, shown side by
// side in one multi-axis widget styled with the current theme. Deletes the parts, then the
// widget. The drive sequences of the parts that own some (IDriveSequenceOwner) are the
// function's for the stop phase. GUI thread.
class AxesFunc : public ZKTW::IFunction, public IDriveSequenceOwner
{
    Q_OBJECT
public:
    using AxisMaker = std::function<BaseAxisFunc *(uint8_t axis, ZKTW::IFunction *owner)>;

    AxesFunc(int deviceIndex, QObject *app, E_FuncName id, const AxisMaker &makeAxis);
    ~AxesFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    // IDriveSequenceOwner, over the parts that own sequences.
    QStringList runningSequences() const override;
    void requestSequenceStop() override;
    bool waitSequencesStopped(QDeadlineTimer deadline) override;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

protected:
    BaseMutiAxisWidget *multiAxisWidget() const { return m_widget; }
    const QList<BaseAxisFunc *> &axisParts() const { return m_axes; }
    // The per-axis parts as the class the axis maker builds.
    template <class Part>
    QList<Part *> partsAs() const
    {
        QList<Part *> out;
        for (BaseAxisFunc *a : m_axes)
            out << static_cast<Part *>(a);
        return out;
    }

private:
    QList<IDriveSequenceOwner *> sequenceParts() const;

    E_FuncName m_id;
    QList<BaseAxisFunc *> m_axes;
    BaseMutiAxisWidget *m_widget = nullptr;
};
