/*
 * Shows the application's name, its build time and a version history that can be browsed by
 * version. The history travels from the embedded XML through readVersionLog into a list of
 * LogCell, and from there into the combo box, whose items carry the whole cell. showVersionLog
 * reads the current item back and writes its lines to the text browser. The widgets are built in
 * code by setupUi, which has to run first because the later steps use its members and object
 * names.
 */
#include "app/core/AboutDialog.h"

#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "app/core/VersionLog.h"
#include "platform/serializer/XmlGuard.h"
#include "platform/serializer/XmlSerializer.h"

#include <QComboBox>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QVBoxLayout>

AboutDialog::AboutDialog(ZKapi::IApplication *app, QWidget *parent) : QDialog(parent)
{
    setupUi();
    setWindowFlags(windowFlags() | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("关于软件"));

    // The labels are found by the object names given in setupUi. Renaming one there makes
    // findChild return null, which is dereferenced here. The app pointer must not be null either.
    findChild<QLabel *>(QStringLiteral("label_4"))->setText(QStringLiteral("%1").arg(app->appName()));
    // The compiler sets both texts when it compiles this source file, so they do not move when
    // only other files are rebuilt.
    findChild<QLabel *>(QStringLiteral("label_6"))
        ->setText(QStringLiteral("Compile Time :  %1").arg(buildTimeText(__DATE__, __TIME__)));

    // Filling comes before the connection: the first item added becomes current and would already
    // call the slot. The first version is therefore shown by the explicit call.
    loadVersionLog();
    showVersionLog();
    connect(m_versions, &QComboBox::currentTextChanged, this, &AboutDialog::showVersionLog);
}

QString AboutDialog::versionLogPath()
{
    return QStringLiteral(":/Log/VersionLog.xml");
}

QString AboutDialog::buildTimeText(const char *date, const char *time)
{
    // __DATE__ pads a one-digit day with a space ("Mar  5 2025"); show "Mar 05 2025".
    const QString d = QString::fromLatin1(date).simplified();
    // simplified() has reduced the double space to one, so "Mar  5 2025" splits into three parts
    // and not four.
    const QStringList parts = d.split(QLatin1Char(' '));
    // A date of another shape is passed on as it is, followed by the time.
    if (parts.size() != 3)
        return d + QLatin1Char(' ') + QString::fromLatin1(time);
    // The day is padded to two digits: "5" becomes "05", "15" stays.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(parts.at(0), parts.at(1).rightJustified(2, QLatin1Char('0')), parts.at(2), QString::fromLatin1(time));
}

void AboutDialog::setupUi()
{
    setObjectName(QStringLiteral("AboutDialog"));
    resize(625, 435);
    setMinimumSize(525, 335);
    // The maximum equals the opening size, so the dialog can be made smaller but not larger.
    setMaximumSize(625, 435);

    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    outer->setSpacing(15);
    outer->setContentsMargins(20, outer->contentsMargins().top(), 20, outer->contentsMargins().bottom());

    auto *left = new QVBoxLayout();
    left->setObjectName(QStringLiteral("verticalLayout_2"));
    left->addItem(new QSpacerItem(20, 80, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("label_3"));
    logo->setFixedSize(103, 103);
    logo->setStyleSheet(QStringLiteral("background-image: url(:/logo_about.png);"));
    left->addWidget(logo);
    left->addItem(new QSpacerItem(20, 114, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The indexes follow the order of adding: upper spacer, logo, lower spacer. The logo has a
    // fixed size, so the spacers take the spare height and it sits near the top.
    left->setStretch(0, 1);
    left->setStretch(1, 2);
    left->setStretch(2, 9);
    outer->addLayout(left);

    auto *right = new QVBoxLayout();
    right->setObjectName(QStringLiteral("verticalLayout"));
    right->setSpacing(15);
    auto *name = new QLabel(this);
    name->setObjectName(QStringLiteral("label_4"));
    QFont nameFont = name->font();
    nameFont.setPointSize(12);
    nameFont.setBold(true);
    nameFont.setWeight(75);
    name->setFont(nameFont);
    right->addWidget(name);

    auto *notice = new QHBoxLayout();
    notice->setObjectName(QStringLiteral("horizontalLayout"));
    notice->setSpacing(0);
    auto *word = new QLabel(tr("版权所有"), this);
    word->setObjectName(QStringLiteral("label_5"));
    auto *mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("label"));
    mark->setMinimumWidth(20);
    // The mark is drawn black: on a dark theme it takes the readable variant of black.
    QImage glyph(QStringLiteral(":/images/copyright.png"));
    // A painter cannot work on a null image; without the picture the label just stays empty.
    if (!glyph.isNull()) {
        glyph = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&glyph);
        // SourceIn keeps the alpha of the picture and replaces its colour, so the fill tints the
        // mark and leaves its surroundings transparent.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), themeReadable(Qt::black, appQssTheme()));
    }
    mark->setPixmap(QPixmap::fromImage(glyph));
    auto *text = new QLabel(tr("2025 ZKKalvix 开发团队，保留所有权利。"), this);
    text->setObjectName(QStringLiteral("label_2"));
    notice->addWidget(word);
    notice->addWidget(mark);
    notice->addWidget(text);
    notice->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    right->addLayout(notice);

    m_versions = new QComboBox(this);
    m_versions->setObjectName(QStringLiteral("comboBox_version"));
    right->addWidget(m_versions);
    m_changes = new QTextBrowser(this);
    m_changes->setObjectName(QStringLiteral("textBrowser"));
    right->addWidget(m_changes);
    auto *build = new QLabel(this);
    build->setObjectName(QStringLiteral("label_6"));
    build->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    right->addWidget(build);
    outer->addLayout(right);
}

QList<LogCell> AboutDialog::readVersionLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "AboutDialog::AboutDialog"
                 << "Version Log file open failed! ";
        return {};
    }
    const XmlGuardLimits limits;
    // Reads at most one byte over the limit: enough to tell a document that is too large from one
    // exactly at the limit, without loading all of it.
    const QByteArray text = file.read(qint64(limits.maxBytes) + 1);
    file.close();
    QDomDocument doc;
    QString error;
    // Checked before Qt's parser, which would recurse per level and expand entities without
    // bound. A document that does not parse reads as an empty history.
    if (!guardedSetContent(doc, text, &error, limits)) {
        qWarning().noquote() << "AboutDialog::readVersionLog" << path << error;
        return {};
    }
    // Done before the serializer fills the history.
    VersionLog::registerTypes();
    VersionLog history;
    XmlSerializer::read(doc.documentElement(), history);
    return history.logs;
}

void AboutDialog::loadVersionLog()
{
    for (const LogCell &cell : readVersionLog(versionLogPath()))
        m_versions->addItem(cell.version, QVariant::fromValue(cell));
}

void AboutDialog::showVersionLog()
{
    m_changes->clear();
    // With no history the combo box is empty and its data invalid, which converts to a default
    // LogCell. The browser, cleared above, then gets only what that cell holds.
    const LogCell cell = m_versions->currentData().value<LogCell>();
    for (const QString &line : cell.logs)
        m_changes->append(line);
}
