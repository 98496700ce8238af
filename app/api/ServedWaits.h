#pragma once

#include <QPointer>

class QDialog;

namespace ZKapi {

// A wait that serves events while it waits: a modal dialog, the software-reset wait. Project
// close, exit, the link switch and a lost link end the open waits of their drive before they
// stop or delete anything: an ended dialog is closed (rejected), an ended loop leaves at its
// next turn. The code after such a wait asks ended() first and then touches nothing the action
// may have deleted (its task, its lock, its window). Lives on the waiting frame's stack. GUI
// thread only.
class ServedWait
{
public:
    // Waits of no particular drive (a plain message box): only close and exit end them.
    static constexpr int kAnyDrive = -1;
    // endsOnLinkLoss false: a lost link is what the wait waits for (the software reset).
    explicit ServedWait(int device = kAnyDrive, QDialog *dialog = nullptr, bool endsOnLinkLoss = true);
    ~ServedWait();
    ServedWait(const ServedWait &) = delete;
    ServedWait &operator=(const ServedWait &) = delete;

    bool ended() const { return m_ended; }

    // Close and exit: ends the open waits of the drive (kAnyDrive: every wait) and, while the
    // scope lives, every such wait opened meanwhile at its start.
    class Ending
    {
    public:
        explicit Ending(int device = kAnyDrive);
        ~Ending();
        Ending(const Ending &) = delete;
        Ending &operator=(const Ending &) = delete;

    private:
        int m_device;
    };
    // Ends the open waits of one drive (not those of no drive): the link switch (nothing is
    // deleted then) and a lost link.
    static void endWaits(int device, bool linkLost);
    // How many waits are open now.
    static int openCount();

private:
    void end();

    int m_device;
    bool m_endsOnLinkLoss;
    bool m_ended = false;
    QPointer<QDialog> m_dialog;
};

} // namespace ZKapi
