#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QRegExp>

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;

// Search field: a line edit with a clear button and a leading search button whose
// menu chooses case sensitivity and the pattern syntax. Any change of text or
// choice is reported through filterChanged().
class FilterWidget : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(Qt::CaseSensitivity caseSensitivity READ caseSensitivity WRITE setCaseSensitivity)
    Q_PROPERTY(QRegExp::PatternSyntax patternSyntax READ patternSyntax WRITE setPatternSyntax)

public:
    explicit FilterWidget(QWidget *parent = nullptr);

    Qt::CaseSensitivity caseSensitivity() const;
    void setCaseSensitivity(Qt::CaseSensitivity sensitivity);
    QRegExp::PatternSyntax patternSyntax() const;
    void setPatternSyntax(QRegExp::PatternSyntax syntax);

    void setIcon(const QIcon &icon);

signals:
    void filterChanged();

private:
    QAction *addSyntaxAction(const QString &text, QRegExp::PatternSyntax syntax);

    QToolButton *m_searchButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_caseSensitiveAction = nullptr;
    QActionGroup *m_syntaxGroup = nullptr;
};

Q_DECLARE_METATYPE(QRegExp::PatternSyntax)
