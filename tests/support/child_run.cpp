/*
 * Starts the running test program a second time with a marker variable and a doubled scale factor
 * in its environment, then judges that run by its exit code and its printed results.
 */
#include "support/child_run.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace
{

const char *const CHILD = "VELUNOR_RATIO_2_CHILD";

} // namespace

bool is_ratio_2_child()
{
    return qEnvironmentVariableIsSet(CHILD);
}

QString run_at_ratio_2(const QStringList &functions)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert(CHILD, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), functions);
    // False also when the program could not start; a child still running after 30 minutes is
    // killed as child is destroyed.
    if (!child.waitForFinished(30 * 60 * 1000))
        return QStringLiteral("the child did not finish");
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return output;
    // Every function must have run and passed, not been skipped.
    for (const QString &f : functions) {
        // The leading :: and the closing bracket keep a name from matching inside a longer one.
        if (!output.contains(QStringLiteral("PASS   : ")) ||
            !output.contains(QStringLiteral("::%1(").arg(f)))
            return output;
    }
    if (output.contains(QStringLiteral("SKIP   :")) || output.contains(QStringLiteral("FAIL!")))
        return output;
    return {};
}
