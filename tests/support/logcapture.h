#pragma once
// Keeps the glog lines written while it lives, from any thread, as
// "severity file:line text" (file without its folder).
#include <QString>
#include <QStringList>

#include <glog/logging.h>

#include <mutex>

class LogCapture : public google::LogSink {
public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity severity, const char*, const char* base, int line, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_ << QStringLiteral("%1 %2:%3 %4")
                      .arg(severity)
                      .arg(QString::fromUtf8(base))
                      .arg(line)
                      .arg(QString::fromUtf8(message, int(length)));
    }
    // Lines that hold part.
    int count(const QString& part) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(lines_.filter(part).size());
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};
