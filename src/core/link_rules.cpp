#include "core/link_rules.h"

namespace link_rules
{

namespace
{

// An address longer than this is cut in the status bar.
constexpr qsizetype SHOWN_CHARACTERS = 200;

// The address as the status bar shows it: on one line, and not too long.
QString shown(const std::string &uri)
{
    QString text = QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size()));
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char(' ');
    }
    if (text.size() > SHOWN_CHARACTERS)
        text = text.left(SHOWN_CHARACTERS) + QStringLiteral("…");
    return text;
}

} // namespace

std::optional<QUrl> web_address(const std::string &uri)
{
    const QUrl url(QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size())),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    if (scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return url;
    return std::nullopt;
}

QString status_text(const pdf::Link &link)
{
    if (link.internal()) {
        if (link.target_page < 0)
            return QStringLiteral("이동할 곳을 찾을 수 없는 링크");
        return QStringLiteral("%1쪽으로 이동").arg(link.target_page + 1);
    }
    if (web_address(link.uri))
        return shown(link.uri);
    return QStringLiteral("열 수 없는 링크: %1").arg(shown(link.uri));
}

} // namespace link_rules
