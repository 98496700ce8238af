#pragma once

#include <QDialog>
#include <QMap>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QScrollArea;
class QStackedWidget;

namespace ZKapi {
class IApplication;
class IOption;
} // namespace ZKapi

// The options dialog: a page list, the shown page, OK/Cancel/Apply.
class OptionsWidget : public QDialog
{
    Q_OBJECT
public:
    OptionsWidget(ZKapi::IApplication *app, QWidget *parent = nullptr);

    virtual QString name() const;
    virtual QString mimeType() const;

    // Adds a page with its list entry; a null page or one without widget is ignored.
    void addOption(ZKapi::IOption *option);
    // Shows the page of mimeType (else the first) modally; returns the dialog result.
    int execOption(const QString &mimeType);
    // Mime type of the selected page, empty without one.
    QString currentOption() const;

    QListWidget *listWidget() const { return m_listWidget; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QStackedWidget *stackedWidget() const { return m_stackedWidget; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

signals:
    void applyOption(const QString &mimeType);

public slots:
    void itemSelectionChanged();
    void clicked(QAbstractButton *button);
    void applay();

private:
    void setupUi();
    ZKapi::IOption *currentPage() const;

    ZKapi::IApplication *m_app;
    QListWidget *m_listWidget = nullptr;
    QLabel *m_infoLabel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QStackedWidget *m_stackedWidget = nullptr;
    QLabel *m_label = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QMap<QListWidgetItem *, ZKapi::IOption *> m_optionMap;
};
