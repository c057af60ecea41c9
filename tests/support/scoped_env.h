#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace test {

// An environment variable set for a scope; what it was (or its absence) comes back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_was;
    QByteArray m_value;
};

} // namespace test
