// The station database and the report formats on their own: what a change
// leaves behind, how the filters select, what waits for the server, and the
// texts a script reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "config/settings.h"
#include "engine/observer.h"
#include "platform/port_map.h"
#include "records/local_store.h"
#include "records/recorder.h"
#include "records/report.h"
#include "records/server_link.h"
#include "tests/support/pty_peer.h"

namespace {

using namespace records;
using testing_support::TempDir;

ChannelRecord Sample(const std::string& id, const std::string& start, int channel,
                     const std::string& serial = "") {
    ChannelRecord r;
    r.id = id;
    r.station = "bench-2";
    r.sessionStart = start;
    r.channelStart = start;
    r.channel = channel;
    r.comPort = channel + 1;
    r.device = "/dev/ttyACM" + std::to_string(channel);
    r.usbSerial = serial;
    r.imageSet = "/line/default_3.vrk";
    r.version = "3.0";
    return r;
}

ImageRecord Image(const std::string& slot, const std::string& result) {
    return ImageRecord{slot, "/img/" + slot + ".bin", 1024, "cbf43926", "1a0000", result};
}

std::vector<std::string> Ids(const std::vector<ChannelRecord>& found) {
    std::vector<std::string> ids;
    for (const ChannelRecord& r : found)
        ids.push_back(r.id);
    return ids;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store_.Open(path_, true, &error_)) << error_; }
    std::vector<ChannelRecord> Select(const RecordFilter& filter) {
        std::vector<ChannelRecord> found;
        EXPECT_TRUE(store_.Query(filter, &found, &error_)) << error_;
        return found;
    }
    TempDir dir_;
    std::string path_ = dir_.File(kRecordsFileName);
    LocalStore store_;
    std::string error_;
};

TEST_F(StoreTest, AChannelIsInterruptedUntilItsEndIsWritten) {
    ASSERT_TRUE(store_.Insert(Sample("a", "2026-12-08T09:00:00.000Z", 0), false, &error_));
    ASSERT_TRUE(
        store_.AddImage("a", Image("Modem", "CH0 Modem 1.0KB OK! [0.1 sec]"), false, &error_));
    // What a power cut at this point leaves.
    ChannelRecord cut;
    ASSERT_TRUE(store_.Load("a", &cut, &error_)) << error_;
    EXPECT_EQ(cut.result, "interrupted");
    EXPECT_EQ(cut.channelEnd, "");
    ASSERT_EQ(cut.images.size(), 1u);

    ASSERT_TRUE(store_.AddImage("a", Image("Rsrc1", "CH0 ERR: [0,1]"), false, &error_));
    ASSERT_TRUE(
        store_.Finish("a", "2026-12-08T09:00:05.000Z", "failed", "CH0 ERR: [0,1]", false, &error_));
    ChannelRecord done;
    ASSERT_TRUE(store_.Load("a", &done, &error_));
    EXPECT_EQ(done.result, "failed");
    EXPECT_EQ(done.lastText, "CH0 ERR: [0,1]");
    EXPECT_EQ(done.channelEnd, "2026-12-08T09:00:05.000Z");
    EXPECT_EQ(done.revision, 4);  // start, two images, end
    ASSERT_EQ(done.images.size(), 2u);
    EXPECT_EQ(done.images[0].slot, "Modem");
    EXPECT_EQ(done.images[1].slot, "Rsrc1");
    EXPECT_EQ(done.images[1].resultLine, "CH0 ERR: [0,1]");
    EXPECT_EQ(done.images[1].crc32, "cbf43926");
    EXPECT_EQ(done.images[1].size, 1024);
    EXPECT_EQ(done.device, "/dev/ttyACM0");
    EXPECT_EQ(done.imageSet, "/line/default_3.vrk");
    // Nothing was meant for a server.
    EXPECT_EQ(store_.PendingCount(), 0);
    EXPECT_FALSE(store_.Insert(Sample("a", "2026-12-08T09:00:00.000Z", 0), false, &error_));
}

TEST_F(StoreTest, FiltersSelectAndTheNewestComesFirst) {
    ASSERT_TRUE(
        store_.Insert(Sample("old", "2026-12-07T23:59:59.999Z", 0, "SN100"), false, &error_));
    ASSERT_TRUE(
        store_.Insert(Sample("c0", "2026-12-08T08:00:00.000Z", 0, "SN200"), false, &error_));
    ASSERT_TRUE(
        store_.Insert(Sample("c1", "2026-12-08T08:00:00.000Z", 1, "XSN2001"), false, &error_));
    ASSERT_TRUE(store_.Insert(Sample("late", "2026-12-08T10:30:00.000Z", 1), false, &error_));
    ASSERT_TRUE(store_.Insert(Sample("next", "2026-12-09T00:00:00.000Z", 2), false, &error_));
    ASSERT_TRUE(store_.Finish("c0", "e", "completed", "done", false, &error_));
    ASSERT_TRUE(store_.Finish("c1", "e", "stopped", "x", false, &error_));
    ASSERT_TRUE(store_.Finish("late", "e", "failed", "x", false, &error_));

    EXPECT_EQ(Ids(Select({})), (std::vector<std::string>{"next", "late", "c1", "c0", "old"}));
    RecordFilter day;
    day.since = "2026-12-08";
    day.until = "2026-12-08";
    EXPECT_EQ(Ids(Select(day)), (std::vector<std::string>{"late", "c1", "c0"}));
    day.until = "2026-12-08T08:00";  // the whole minute
    EXPECT_EQ(Ids(Select(day)), (std::vector<std::string>{"c1", "c0"}));
    RecordFilter failed;
    failed.failedOnly = true;  // failed, stopped and never ended
    EXPECT_EQ(Ids(Select(failed)), (std::vector<std::string>{"next", "late", "c1", "old"}));
    RecordFilter channel;
    channel.channel = 1;
    EXPECT_EQ(Ids(Select(channel)), (std::vector<std::string>{"late", "c1"}));
    RecordFilter serial;
    serial.serial = "SN200";
    EXPECT_EQ(Ids(Select(serial)), (std::vector<std::string>{"c1", "c0"}));
    serial.serial = "sn200";  // serial numbers are compared as they are
    EXPECT_TRUE(Select(serial).empty());
}

TEST_F(StoreTest, TheOutboxHandsOverEachRecordOnceInOrder) {
    ASSERT_TRUE(store_.Insert(Sample("first", "2026-12-08T08:00:00.000Z", 0), true, &error_));
    ASSERT_TRUE(store_.Insert(Sample("second", "2026-12-08T08:00:01.000Z", 1), true, &error_));
    ASSERT_TRUE(store_.AddImage("first", Image("Modem", "ok"), true, &error_));
    EXPECT_EQ(store_.PendingCount(), 3);

    PendingChange change;
    ASSERT_TRUE(store_.OldestPending(&change, &error_));
    EXPECT_EQ(change.record.id, "first");
    EXPECT_EQ(change.record.images.size(), 1u);  // its state now, both changes in one
    EXPECT_EQ(change.record.revision, 2);
    // A change made while the copy travels stays for the next round.
    ASSERT_TRUE(store_.Finish("first", "e", "completed", "done", true, &error_));
    ASSERT_TRUE(store_.Delivered(change, &error_));
    ASSERT_TRUE(store_.OldestPending(&change, &error_));
    EXPECT_EQ(change.record.id, "second");
    ASSERT_TRUE(store_.Delivered(change, &error_));
    ASSERT_TRUE(store_.OldestPending(&change, &error_));
    EXPECT_EQ(change.record.id, "first");
    EXPECT_EQ(change.record.result, "completed");
    ASSERT_TRUE(store_.Delivered(change, &error_));
    EXPECT_FALSE(store_.OldestPending(&change, &error_));
    EXPECT_EQ(store_.PendingCount(), 0);

    // A record deleted by hand does not hold up the ones behind it.
    ASSERT_TRUE(store_.Insert(Sample("gone", "2026-12-08T08:00:02.000Z", 2), true, &error_));
    ASSERT_TRUE(store_.Insert(Sample("third", "2026-12-08T08:00:03.000Z", 3), true, &error_));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM records WHERE id = 'gone'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(store_.OldestPending(&change, &error_));
    EXPECT_EQ(change.record.id, "third");
    EXPECT_EQ(store_.PendingCount(), 1);
}

// Runs sql on the database as another program would: the first column of
// the last row, or SQLite's reason.
std::string Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string value;
    const auto last = [](void* out, int, char** row, char**) {
        *static_cast<std::string*>(out) = row[0] != nullptr ? row[0] : "";
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), last, &value, nullptr) != SQLITE_OK)
        value = sqlite3_errmsg(db);
    sqlite3_close(db);
    return value;
}

TEST_F(StoreTest, ARefusedRecordWaitsOutAGrowingPauseBehindTheOthers) {
    ASSERT_TRUE(store_.Insert(Sample("refused", "2026-12-08T08:00:00.000Z", 0), true, &error_));
    ASSERT_TRUE(store_.Insert(Sample("next", "2026-12-08T08:00:01.000Z", 1), true, &error_));
    PendingChange refused, next;
    ASSERT_TRUE(store_.OldestPending(&refused, &error_));
    for (const int64_t pause : {2000, 4000, 8000, 8000}) {  // from 2 s, doubled, up to 8 s
        ASSERT_TRUE(store_.Refused(refused, "no", 2000, 8000, &error_)) << error_;
        const int64_t left = std::stoll(Sql(path_,
                                            "SELECT CAST((julianday(retry_at) - julianday('now'))"
                                            " * 86400000 AS INTEGER) FROM refused"));  // in ms
        EXPECT_LE(left, pause);
        EXPECT_GT(left, pause / 2);  // longer than the one before
        ASSERT_TRUE(store_.OldestPending(&next, &error_));
        EXPECT_EQ(next.record.id, "next");  // not held back
    }
    ASSERT_TRUE(store_.Delivered(next, &error_));
    EXPECT_FALSE(store_.OldestPending(&next, &error_));  // the refused one waits
}

TEST_F(StoreTest, TwoProgramsWriteTheSameDatabaseAtOnce) {
    // The window and a kelvane-cli: each its own connection, each writing
    // changes as fast as it can.
    constexpr int kEach = 150;
    auto writer = [this](const std::string& prefix, int* failures) {
        LocalStore own;
        std::string error;
        if (!own.Open(path_, true, &error)) {
            *failures = kEach;
            return;
        }
        for (int i = 0; i < kEach; ++i) {
            const std::string id = prefix + std::to_string(i);
            const bool ok =
                own.Insert(Sample(id, "2026-12-08T08:00:00.000Z", i % 8), true, &error) &&
                own.AddImage(id, Image("Modem", "ok"), true, &error) &&
                own.Finish(id, "e", "completed", "done", true, &error);
            *failures += ok ? 0 : 1;
        }
    };
    int failuresA = 0, failuresB = 0;
    std::thread a(writer, "a", &failuresA);
    std::thread b(writer, "b", &failuresB);
    a.join();
    b.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    const auto all = Select({});
    EXPECT_EQ(all.size(), 2u * kEach);
    for (const ChannelRecord& r : all) {
        EXPECT_EQ(r.images.size(), 1u) << r.id;
        EXPECT_EQ(r.result, "completed") << r.id;
    }
    EXPECT_EQ(store_.PendingCount(), 3 * 2 * kEach);
}

// Every record of the database as "mode attempt device result images COMn".
std::multiset<std::string> Stored(const std::string& path, bool forWriting = false) {
    LocalStore store;
    std::string error;
    std::vector<ChannelRecord> found;
    EXPECT_TRUE(store.Open(path, forWriting, &error) && store.Query({}, &found, &error)) << error;
    std::multiset<std::string> seen;
    for (const ChannelRecord& r : found) {
        seen.insert(r.mode + " " + std::to_string(r.attempt) + " " + r.device + " " + r.result +
                    " " + std::to_string(r.images.size()) + " COM" + std::to_string(r.comPort));
    }
    return seen;
}

// A station slot on COM3: a handset that fails, passes on its retry, then the
// next handset (a new device behind the same COM number); then a session.
TEST(StationRecordsTest, EveryAttemptIsARecordWithItsModeRetryAndHandset) {
    TempDir dir;
    platform::PortMap_SetDirectory(dir.path());
    const auto portIs = [&](const std::string& device) {
        std::ofstream(dir.File(platform::kPortMapFileName)) << "[PORTS]\nCOM3=" << device << "\n";
    };
    const auto attempt = [](Recorder& recorder, engine::ChannelRun run, bool pass) {
        engine::SetChannelRun(0, run);
        recorder.ChannelStarted(0);
        recorder.ImageFinished(0,
                               engine::ImageOutcome{8, "/img/m.bin", 0x20000, pass, "CH0 Modem"});
        recorder.ChannelFinished(
            0, pass ? engine::ChannelResult::kCompleted : engine::ChannelResult::kFailed,
            "CH0 end");
    };
    {
        RecorderOptions options;
        options.databasePath = dir.File(kRecordsFileName);
        Recorder recorder(options);
        const int ports[kChannelCount] = {3};
        portIs("/dev/handset-a");
        recorder.SessionStarted(ports);
        attempt(recorder, {true, 0}, false);
        attempt(recorder, {true, 1}, true);
        portIs("/dev/handset-b");
        attempt(recorder, {true, 0}, true);
        engine::ResetChannelRuns();
        attempt(recorder, {}, true);
    }
    EXPECT_EQ(Stored(dir.File(kRecordsFileName)),
              (std::multiset<std::string>{"station 0 /dev/handset-a failed 1 COM3",
                                          "station 1 /dev/handset-a completed 1 COM3",
                                          "station 0 /dev/handset-b completed 1 COM3",
                                          "session 0 /dev/handset-b completed 1 COM3"}));
}

// A database of an older Kelvane: a reader reads its records as a session's and
// changes nothing, a writer adds the columns, an older writer still inserts.
TEST(StoreOpenTest, AnOlderDatabaseIsReadAndGainsTheStationColumns) {
    TempDir dir;
    const std::string path = dir.File(kRecordsFileName);
    const std::string olderInsert =
        "INSERT INTO records(id, station, session_start, channel_start, channel, com_port, device,"
        " usb_location, usb_serial, image_set, result, last_text, version) VALUES(hex(random()),"
        " 's', '', '2026-12-01', 0, 1, '', '', '', '', 'completed', '', '2.9');";
    Stored(path, true);  // made, then as an older Kelvane left it
    const std::string drop = "ALTER TABLE records DROP COLUMN mode; ALTER TABLE records DROP ";
    ASSERT_EQ(Sql(path, drop + "COLUMN attempt; " + olderInsert), "");
    const std::string older = "session 0  completed 0 COM1";
    EXPECT_EQ(Stored(path), std::multiset<std::string>{older});
    EXPECT_EQ(Sql(path, "SELECT attempt FROM records"), "no such column: attempt");  // unchanged
    EXPECT_EQ(Stored(path, true), std::multiset<std::string>{older});
    EXPECT_EQ(Sql(path, olderInsert + "SELECT mode || attempt FROM records"), "session0");
    EXPECT_EQ(Stored(path), (std::multiset<std::string>{older, older}));
}

TEST(StoreOpenTest, ACorruptOrMissingDatabaseIsNamedInTheReason) {
    TempDir dir;
    const std::string path = dir.File(kRecordsFileName);
    {
        std::ofstream junk(path);
        junk << std::string(4096, 'x');
    }
    LocalStore store;
    std::string error;
    EXPECT_FALSE(store.Open(path, true, &error));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;

    LocalStore reader;
    error.clear();
    EXPECT_FALSE(reader.Open(dir.File("none.db"), false, &error));  // a reader creates nothing
    EXPECT_NE(error.find("none.db"), std::string::npos) << error;
    EXPECT_FALSE(std::ifstream(dir.File("none.db")).good());
}

TEST(ReportTest, TimeBoundsTakeDatesAndTimesOnly) {
    std::string bound;
    EXPECT_TRUE(ParseTimeBound("2026-12-08", &bound));
    EXPECT_EQ(bound, "2026-12-08");
    EXPECT_TRUE(ParseTimeBound("2026-12-08 09:30", &bound));
    EXPECT_EQ(bound, "2026-12-08T09:30");
    EXPECT_TRUE(ParseTimeBound("2026-12-08T09:30:15Z", &bound));
    EXPECT_EQ(bound, "2026-12-08T09:30:15");
    EXPECT_TRUE(ParseTimeBound("today", &bound));
    EXPECT_EQ(bound, UtcNow().substr(0, 10));
    // The calendar's last days and the clock's last minute, and one past each.
    for (const char* good : {"2024-02-29", "2000-02-29", "2026-04-30", "2026-12-31T23:59:59"})
        EXPECT_TRUE(ParseTimeBound(good, &bound)) << good;
    for (const char* bad :
         {"", "2026-1-08", "2026-12-08T9:30", "08.12.2026", "2026-12-08T09:30:1", "2026-12-08x",
          "yesterday", "2026-12-08T09:30:15.5", "2026-13-45", "2026-00-10", "2026-12-00",
          "2026-02-29", "1900-02-29", "2026-04-31", "2026-12-08T99:99", "2026-12-08T25:00",
          "2026-12-08T24:00", "2026-12-08T23:60", "2026-12-08T23:59:60"}) {
        EXPECT_FALSE(ParseTimeBound(bad, &bound)) << bad;
    }
}

TEST(ReportTest, JsonAndCsvCarryAnyTextSafely) {
    ChannelRecord r = Sample("id1", "2026-12-08T08:00:00.000Z", 3, "S\"N,1");
    r.images.push_back(Image("Modem", "CH3 Modem 1.0KB OK! [0.1 sec]"));
    r.images[0].path = "/img/odd\tname\x01\xff.bin";  // a tab, a control byte, not UTF-8
    r.lastText = "line\nbreak \\ \"quoted\"";
    const std::string json = RecordJson(r);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\"usb_serial\":\"S\\\"N,1\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"path\":\"/img/odd\\tname\\u0001\xEF\xBF\xBD.bin\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"last_text\":\"line\\nbreak \\\\ \\\"quoted\\\"\""), std::string::npos);
    EXPECT_NE(json.find("\"channel_end\":null"), std::string::npos);
    EXPECT_NE(json.find("\"images\":[{\"slot\":\"Modem\""), std::string::npos);
    EXPECT_NE(json.find("\"result\":\"interrupted\""), std::string::npos);

    const std::string csv = RecordCsv(r);
    EXPECT_EQ(csv.rfind("id1,bench-2,", 0), 0u) << csv;
    EXPECT_NE(csv.find(",\"S\"\"N,1\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"line\nbreak \\ \"\"quoted\"\"\","), std::string::npos) << csv;
    const auto table = RecordTable({r});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_NE(table[1].find("COM4"), std::string::npos);
    EXPECT_NE(table[1].find("interrupted"), std::string::npos);
}

// Known records summed by channel and by hour: passed, failed, yield, the
// rate over the span from the first start to the last end, and the stopped
// and interrupted ones apart.
TEST(ReportTest, TheSummaryCountsYieldAndRatePerGroup) {
    const auto record = [](int channel, const char* start, const char* end, const char* result) {
        ChannelRecord r = Sample(start, std::string("2026-12-08T") + start + ":00.000Z", channel);
        r.channelEnd = end[0] != '\0' ? std::string("2026-12-08T") + end + ":00.000Z" : "";
        r.result = result;
        return r;
    };
    const std::vector<ChannelRecord> found = {
        record(0, "10:50", "", kInterrupted),     record(1, "10:40", "10:45", "stopped"),
        record(1, "10:00", "10:30", "completed"), record(0, "09:10", "09:20", "failed"),
        record(1, "09:05", "09:30", "completed"), record(0, "09:00", "09:10", "completed")};
    const std::string day = "2026-12-08T";
    const struct {
        SummaryGrouping by;
        std::vector<std::string> csv;
    } cases[] = {
        {SummaryGrouping::kAll,
         {"passed,failed,yield,per_hour,stopped,interrupted,first_start,last_end",
          "3,1,75.0,1.7,1,1," + day + "09:00:00.000Z," + day + "10:45:00.000Z"}},
        {SummaryGrouping::kChannel,
         {"channel,passed,failed,yield,per_hour,stopped,interrupted,first_start,last_end",
          "0,1,1,50.0,3.0,0,1," + day + "09:00:00.000Z," + day + "09:20:00.000Z",
          "1,2,0,100.0,1.2,1,0," + day + "09:05:00.000Z," + day + "10:45:00.000Z"}},
        {SummaryGrouping::kHour,
         {"hour,passed,failed,yield,per_hour,stopped,interrupted,first_start,last_end",
          day + "09:00,2,1,66.7,4.0,0,0," + day + "09:00:00.000Z," + day + "09:30:00.000Z",
          day + "10:00,1,0,100.0,1.3,1,1," + day + "10:00:00.000Z," + day + "10:45:00.000Z"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryCsv(Summarise(found, c.by), c.by), c.csv);
    const auto json =
        SummaryJson(Summarise({found[0]}, SummaryGrouping::kChannel), SummaryGrouping::kChannel);
    EXPECT_EQ(json[0].rfind(
                  "{\"channel\":0,\"passed\":0,\"failed\":0,\"yield\":null,\"per_hour\":null,", 0),
              0u)
        << json[0];
}

TEST(ReportTest, OnlyValidUtf8GoesOut) {
    EXPECT_EQ(ValidUtf8("plain ascii"), "plain ascii");
    EXPECT_EQ(ValidUtf8("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\xB1"),
              "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\xB1");
    EXPECT_EQ(ValidUtf8("a\xC3"), "a\xEF\xBF\xBD");                                // cut short
    EXPECT_EQ(ValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong '/'
    EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_EQ(ValidUtf8("\xF5\x80\x80\x80x"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");  // past U+10FFFF
}

TEST(RecordsSettingsTest, TheRecordsSectionIsReadAndSurvivesASettingsSave) {
    TempDir dir;
    {
        std::ofstream ini(dir.File("Kelvane_3.ini"));
        ini << "[VARKO]\nCH0_PORT=3\n\n[RECORDS]\nSTATION=line-2 bench 4\n"
               "POSTGRESQL_URL=postgresql://recorder@line-server/records\n";
    }
    ASSERT_TRUE(SetStartDirectory(dir.path().c_str()));
    ReadSettings(nullptr);
    EXPECT_EQ(g_settings.CH_PORT[0], 3);  // the old section reads as before
    g_settings.CH_PORT[1] = 4;
    bool written = false;
    WriteSettings(&written);
    ASSERT_TRUE(written);
    const RecorderOptions options = StationRecorderOptions(nullptr, nullptr);
    EXPECT_EQ(options.station, "line-2 bench 4");
    EXPECT_EQ(options.serverUrl, "postgresql://recorder@line-server/records");
    EXPECT_EQ(options.databasePath, dir.File("Kelvane_records.db"));

    // Without the section: the host name and this station only.
    {
        std::ofstream ini(dir.File("Kelvane_3.ini"));
        ini << "[VARKO]\nCH0_PORT=3\n";
    }
    const RecorderOptions plain = StationRecorderOptions(nullptr, nullptr);
    EXPECT_EQ(plain.station, "");
    EXPECT_EQ(plain.serverUrl, "");
    Recorder recorder(plain);  // takes the host name; no server, no message
    EXPECT_TRUE(recorder.recording());
    EXPECT_FALSE(recorder.forwarding());
    g_szCurrentDir[0] = '\0';
}

TEST(RecordsSettingsTest, AValueTooLongIsRefusedNeverCut) {
    TempDir dir;
    ASSERT_TRUE(SetStartDirectory(dir.path().c_str()));
    const std::string url = "postgresql://recorder@line-server/records?application_name=";
    const std::string station(kMaxRecordsValue, 's');  // the longest taken
    const std::string longUrl = url + std::string(kMaxRecordsValue - url.size(), 'a') + "&port=1";
    {
        std::ofstream ini(dir.File("Kelvane_3.ini"));
        ini << "[RECORDS]\nSTATION=" << station << "\nPOSTGRESQL_URL=" << longUrl << "\n";
    }
    std::vector<std::string> told;
    const RecorderOptions options =
        StationRecorderOptions(nullptr, [&](const std::string& text) { told.push_back(text); });
    EXPECT_EQ(options.station, station);
    EXPECT_EQ(options.serverUrl, "");
    EXPECT_EQ(told,
              std::vector<std::string>{"records: POSTGRESQL_URL in " + dir.File("Kelvane_3.ini") +
                                       " is longer than 1023 characters: not used"});
    g_szCurrentDir[0] = '\0';
}

TEST(ServerLinkTest, AMalformedUrlIsRefusedWithoutContact) {
    std::string error;
    EXPECT_TRUE(ServerLink::CheckUrl("postgresql://recorder@line-server:5432/records", &error));
    EXPECT_TRUE(ServerLink::CheckUrl("postgresql:///records?host=/run/postgresql", &error));
    EXPECT_TRUE(ServerLink::CheckUrl("host=a,b port=5432,5433 dbname=records", &error));
    EXPECT_FALSE(ServerLink::CheckUrl("postgresql://line-server:port/records", &error));
    EXPECT_EQ(error, "invalid port \"port\"");
    EXPECT_FALSE(ServerLink::CheckUrl("postgresql://line-server:70000/records", &error));
    EXPECT_FALSE(ServerLink::CheckUrl("postgresql://line-server/records?color=blue", &error));
    EXPECT_NE(error.find("color"), std::string::npos) << error;
    EXPECT_FALSE(ServerLink::CheckUrl("postgresql://[::1/records", &error));
    EXPECT_FALSE(ServerLink::CheckUrl("host=a port", &error));
}

TEST(ServerLinkTest, NoReasonShowsAPassword) {
    struct Case {
        const char* url;
        const char* secret;
        const char* kept;  // what still points at the fault
    };
    const Case cases[] = {
        {"postgresql://u:secret@[::1/db", "secret", "postgresql://u:***@[::1/db"},
        {"postgresql://u:secret@h:5432,[::1/db", "secret", "@h:5432,[::1/db"},
        {"postgresql://u:se%zzcret@host/db", "zzcret", "invalid percent-encoded token"},
        {"postgresql://h/db?password=se%zzcret", "zzcret", "invalid percent-encoded token"},
        {"postgresql://u:s%65cret@[::1/db", "s%65cret", "@[::1/db"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ServerLink::CheckUrl(c.url, &error)) << c.url;
        EXPECT_EQ(error.find(c.secret), std::string::npos) << error;
        EXPECT_NE(error.find(c.kept), std::string::npos) << error;
    }
    // Any text quoting a URL or key=value text, and the password as the
    // server would have read it (percent-decoded).
    EXPECT_EQ(HidePasswords("no \"host=h password = 'a b\\'c' port=x\" or \"postgresql://"
                            "u:p:w@h/db?password=q&port=y\": secret on",
                            "postgresql://u:s%65cret@h/db"),
              "no \"host=h password = '***' port=x\" or \"postgresql://u:***@h/db?password=***"
              "&port=y\": *** on");
}

}  // namespace
