#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;

// Bounds checked on XML text before Qt's DOM parser sees it: the parser recurses once per
// nesting level and expands entities without limit, so deep or entity-laden documents would
// overflow its stack or exhaust memory. Pure functions, usable from any thread.
struct XmlGuardLimits
{
    int maxBytes = 1 << 20; // 1 MiB
    int maxDepth = 32;
    int maxElements = 65536;
};

// Empty when the text may be parsed; otherwise why not. Refuses any <!...> declaration other
// than comments and CDATA (so no DOCTYPE and no entity definitions), NUL bytes (UTF-16 or
// binary), more than maxBytes, elements nested deeper than maxDepth, or more than maxElements.
// Names are not validated: qualified names such as "ZK_DLD::S_StepConfig" pass.
QString xmlGuardCheck(const QByteArray &text, const XmlGuardLimits &limits = XmlGuardLimits());

// xmlGuardCheck, then QDomDocument::setContent without namespace processing. On failure the
// document is left empty and `error` (when given) says why.
bool guardedSetContent(QDomDocument &doc, const QByteArray &text, QString *error = nullptr,
                       const XmlGuardLimits &limits = XmlGuardLimits());
