// The line's records server (PostgreSQL through libpq). Every call is bounded
// by a deadline and gives up early when asked to stop: a slow or silent server
// never holds the caller longer than that.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "records/record.h"

struct pg_conn;

namespace records {

using Clock = std::chrono::steady_clock;

class ServerLink {
public:
    ServerLink() = default;
    ~ServerLink();
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    // False with libpq's reason (its passwords hidden) when the URL (or
    // key=value text) cannot be parsed; nothing is contacted.
    static bool CheckUrl(const std::string& url, std::string* error);

    // Connects and creates the records table when missing; the reason never
    // shows a password.
    bool Connect(const std::string& url, Clock::time_point deadline, const std::atomic<bool>& stop,
                 std::string* error);
    bool connected() const { return conn_ != nullptr; }
    void Close();

    // Writes the record keyed by its id; a copy with an older revision than
    // the server's leaves the server's as it is. Sending one twice is harmless.
    bool Upsert(const ChannelRecord& record, Clock::time_point deadline,
                const std::atomic<bool>& stop, std::string* error);
    // After a failed call: the server answered and refused it (the
    // connection is sound; the reason is the server's). False when the
    // server could not be reached or did not answer in time.
    bool refused() const { return refused_; }

private:
    bool Open(const std::string& url, Clock::time_point deadline, const std::atomic<bool>& stop,
              std::string* error);
    bool Exec(const char* sql, int count, const char* const* values, Clock::time_point deadline,
              const std::atomic<bool>& stop, std::string* error);
    bool WaitSocket(bool forWriting, Clock::time_point deadline, const std::atomic<bool>& stop,
                    std::string* error);

    pg_conn* conn_ = nullptr;
    bool refused_ = false;
};

// message with every password it could carry replaced by "***": the password
// of a URL's user part ("postgresql://user:secret@host"), the value of every
// "password" key or query parameter, and anywhere else a password that url
// holds (as written or percent-decoded) appears. No error text that may have
// quoted the URL reaches the operator without it.
std::string HidePasswords(const std::string& message, const std::string& url);

// The images of a record as a JSON list (what the server keeps them as).
std::string ImagesJson(const ChannelRecord& record);
// The record's fields as texts, in the order of the report's columns (id to
// attempt; the images as their JSON list).
std::vector<std::string> RecordFieldTexts(const ChannelRecord& record);
// A JSON string literal for text.
std::string JsonString(const std::string& text);

}  // namespace records
