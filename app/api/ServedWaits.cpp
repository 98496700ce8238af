/*
 * Keeps a list of the waits now open and ends those concerned when a drive closes, exits or loses
 * its link. A wait registers itself for its lifetime; ending it sets a flag and closes its visible
 * dialog, and the waiting code reads the flag afterwards. An Ending object also stays listed while
 * it lives, so waits opened meanwhile start out ended.
 */
#include "app/api/ServedWaits.h"

#include <QDialog>
#include <QMessageBox>

#include <algorithm>
#include <vector>

namespace ZKapi {

namespace {

std::vector<ServedWait *> &openWaits()
{
    static std::vector<ServedWait *> waits;
    return waits;
}

// Drives whose close or exit runs now, kAnyDrive for all; a wait opened meanwhile ends at once.
std::vector<int> &endingDrives()
{
    static std::vector<int> drives;
    return drives;
}

// An ending for one drive reaches only waits opened with exactly that number; only an ending for
// kAnyDrive reaches them all.
bool matches(int ending, int device)
{
    return ending == ServedWait::kAnyDrive || ending == device;
}

} // namespace

ServedWait::ServedWait(int device, QDialog *dialog, bool endsOnLinkLoss)
    : m_device(device), m_endsOnLinkLoss(endsOnLinkLoss), m_dialog(dialog)
{
    openWaits().push_back(this);
    for (int ending : endingDrives())
        if (matches(ending, m_device))
            m_ended = true;
}

ServedWait::~ServedWait()
{
    std::vector<ServedWait *> &all = openWaits();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void ServedWait::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // The dialog's own loop returns once the action that ended it has returned.
    if (m_dialog && m_dialog->isVisible())
        m_dialog->done(qobject_cast<QMessageBox *>(m_dialog.data()) ? int(QMessageBox::Cancel) : int(QDialog::Rejected));
}

void ServedWait::endWaits(int device, bool linkLost)
{
    // Loops over a copy, because closing a dialog can run code that opens another wait and so
    // changes the list.
    const std::vector<ServedWait *> all = openWaits();
    for (ServedWait *wait : all) {
        if (wait->m_device == device && (!linkLost || wait->m_endsOnLinkLoss))
            wait->end();
    }
}

ServedWait::Ending::Ending(int device) : m_device(device)
{
    endingDrives().push_back(device);
    const std::vector<ServedWait *> all = openWaits();
    for (ServedWait *wait : all)
        if (matches(device, wait->m_device))
            wait->end();
}

ServedWait::Ending::~Ending()
{
    std::vector<int> &drives = endingDrives();
    // Removes a single entry, so a nested Ending for the same drive keeps its own.
    const auto it = std::find(drives.begin(), drives.end(), m_device);
    if (it != drives.end())
        drives.erase(it);
}

int ServedWait::openCount()
{
    return int(openWaits().size());
}

} // namespace ZKapi
