// Writes the seed corpora: small inputs made by the project's own writers and the simulated
// servers' encoders, one folder per target. Run by hand when a reader's format changes:
//   build/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "app/store/aes_on_openssl.h"
#include "app/store/ov_store_schema.h"
#include "app/store/sqlite_db.h"
#include "app/foundation/ov_app_kits.h"
#include "app/foundation/string_helpers.h"
#include "app/messages/push_wire.h"
#include "app/service/configuration.h"
#include "app/service/uc_cookies.h"
#include "app/service/uc_crypto.h"
#include "app/service/uc_protocol.h"
#include "engine/decoder/MP4Recorder.h"
#include "engine/relay/relay_core.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/value.h"
#include "platform/ui/image.h"
#include "sim/push/push_server.h"
#include "sim/relay/relay_media.h"
#include "sim/service/camera_model.h"
#include "sim/web/web_pages.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path root;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes nul() {
    return Bytes{0};
}

template <typename T>
Bytes raw(T value) {
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

void relaySeeds() {
    const std::string playKey = "0123456789abcdef0123456789abcdef";
    const auto key = relay_core::makeMediaKey(playKey.c_str());
    const auto auth = relay_core::buildMessage(
        relay_core::kTypeAuth, relay_core::buildAuthBody("SN0001", "signature", "relay-7", true));
    Bytes media(256);
    const Bytes payload(200, 0x5A);
    media.resize(relay_core::buildMediaMessage(media.data(), media.size(), 7, 1000,
                                               relay_core::kKindVideo, 1, payload.data(),
                                               payload.size(), &key));
    Bytes plain(256);
    plain.resize(relay_core::buildMediaMessage(plain.data(), plain.size(), 8, 1040,
                                               relay_core::kKindAudio, 0, payload.data(), 60,
                                               nullptr));
    // An error message: items of tag, length and value as the auth body writes them.
    const auto error = relay_core::buildMessage(relay_core::kTypeError,
                                                relay_core::buildAuthBody("", "", "", false));
    seed("relay_message", "auth", join({bytesOf(playKey), nul(), auth}));
    seed("relay_message", "media", join({bytesOf(playKey), nul(), media, plain}));
    seed("relay_message", "error", join({nul(), error}));
}

void pushSeeds() {
    const std::string record = sim::PushServer::encodeRecord(
        sim::PushServer::encryptPayload("{\"type\":1}", "0123456789abcdef"));
    const auto message = sim::PushServer::encodeMessage("msg-1", record + record);
    const auto bind = sim::PushServer::encodeBindResult(push::expectedBindResult());
    const auto pong = sim::PushServer::encodePong();
    seed("push_frames", "bind_message_pong", join({Bytes{7, 16}, bind, message, pong}));
    seed("push_frames", "one_piece", join({Bytes{63, 63}, message}));
    seed("push_servers", "list", bytesOf("10.0.0.1:8080\n10.0.0.2\n10.0.0.2\n127.0.0.1:65536"));
    const std::string key = "0123456789abcdef";
    seed("push_payload", "payload",
         join({Bytes{1}, bytesOf(key),
               bytesOf(sim::PushServer::encryptPayload("{\"sn\":\"x\"}", key))}));
    // Mode 2: the message itself, sealed by the target. One per message type the app reads.
    seed("push_payload", "type1_state",
         join({Bytes{2}, bytesOf("{\"type\":1,\"sn\":\"SN0001\",\"state\":1}")}));
    seed("push_payload", "type2_state",
         join({Bytes{2}, bytesOf("{\"type\":2,\"sn\":\"SN0001\",\"state\":0}")}));
    seed("push_payload", "type4_firmware",
         join({Bytes{2}, bytesOf("{\"type\":4,\"sn\":\"SN0001\",\"value\":{\"command\":"
                                 "\"firmwareUpgrade\",\"errorCode\":0}}")}));
    seed(
        "push_payload", "type4_firmware_failed",
        join({Bytes{2}, bytesOf("{\"type\":4,\"sn\":7,\"value\":{\"command\":"
                                "\"firmwareUpgrade\",\"errorCode\":\"12\",\"errorMsg\":\"x\"}}")}));
    seed("push_payload", "type4_other", join({Bytes{2}, bytesOf("{\"type\":4,\"value\":[1]}")}));
}

void valueSeeds() {
    const platform::Value v{
        {"errorCode", 0},
        {"errorMsg", "ok"},
        {"devices", platform::Value::array({platform::Value{{"sn", "SN1"}, {"state", 1}}})},
        {"ratio", 2.5},
        {"flag", true},
        {"none", platform::Value::null()},
        {"text", "客厅 \"quoted\" \\ \n"}};
    seed("json_value", "reply", bytesOf(v.toJson()));
    seed("json_value", "array", bytesOf(platform::Value::array({1, -2, 3.25e10, "x"}).toJson()));
    seed("plist", "config",
         bytesOf(plist::write(
             platform::Value{{"K_DS_LA", platform::Value::bytes({1, 2, 3, 4})},
                             {"list", platform::Value::array({1, "two", false, 2.5})},
                             {"nested", platform::Value{{"a", platform::Value{{"b", 1}}}}}})));
}

void userCentreSeeds() {
    seed("uc_reply", "reply", bytesOf(uc::ucdesFormat("{\"errno\":0,\"errmsg\":\"ok\"}")));
    seed("uc_reply", "base64", bytesOf(uc::TLEncodeBase64ForData(Bytes{0xfb, 0xff, 0xfe, 0x3e})));
    if (auto local = uc::uc_local_encrypt(bytesOf("13800138000")))
        seed("uc_reply", "local", *local);
    HTTPCookie cookie;
    cookie.name = "Q";
    cookie.value = "u%3Dabc";
    cookie.domain = ".example.com";
    seed("uc_cookies", "cookie",
         join({bytesOf(
                   "Q=u%3Dabc; path=/; domain=.example.com; expires=Thu, 01-Jan-2037 00:00:00 GMT"),
               nul(), bytesOf("https://login.example.com/sec/login"), nul(),
               uc::archive(platform::Value::array({cookie.properties()}))}));
}

void textSeeds() {
    for (const char* text : {"hello", "客厅的摄像头", ""}) {
        if (auto sealed = AESonOpenSSL::aesEncrypt(std::string_view(text)))
            seed("text_cipher", std::string("sealed_") + std::to_string(std::strlen(text)),
                 bytesOf(*sealed));
    }
    const double moment = 1433117345.25;
    int n = 0;
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyyMMddHHmmssSSS",
                                "EEE, dd MMM yyyy hh:mm a Z", "'at' HH 'o''clock'"}) {
        seed("dates", "pattern_" + std::to_string(n++),
             join({raw(moment), bytesOf(pattern), nul(),
                   bytesOf(platform::formatDate(moment, pattern))}));
    }
    seed("string_helpers", "query",
         join({bytesOf("a=1&b=x%20y;c&&d=%E5%AE%A2"), nul(), bytesOf("1.2a3")}));
    seed("string_helpers", "versions", join({bytesOf("2.10a1"), nul(), bytesOf("2.9")}));
    seed("modem_text", "ssid", join({Bytes{0}, bytesOf("HomeWiFi-5G")}));
    seed("modem_text", "wide", join({Bytes{1}, bytesOf("家里的网络")}));
}

void resamplerSeeds() {
    // Rates and block size as the talk-back uses them, then a little sound.
    auto rates = [](int64_t in, int64_t out, int64_t block) {
        // Then samples per call and output room, as the capture hands them over.
        return join({raw<int64_t>(in + 10), raw<int64_t>(out + 10), raw<int64_t>(block + 1),
                     raw<int64_t>(block - 1), raw<int64_t>(255)});
    };
    Bytes tone;
    for (int i = 0; i < 400; ++i) {
        const auto s = raw<int16_t>(static_cast<int16_t>((i % 40) * 800 - 16000));
        tone.insert(tone.end(), s.begin(), s.end());
    }
    seed("resampler", "48k_to_8k", join({rates(48000, 8000, 960), tone}));
    seed("resampler", "8k_to_48k", join({rates(8000, 48000, 160), tone}));
    seed("resampler", "112_to_48k", join({rates(112, 48000, 3952), tone}));
}

void pictureSeeds() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 50), uint8_t(y * 40), 128, 200});
    auto image = platform::Image::fromRgba(5, 6, rgba);
    seed("image", "png", image->encodePng());
    seed("image", "jpeg", image->encodeJpeg(0.8));
}

// A camera's stream as the recorder gets it: 10 pictures a second with a key frame and its
// parameter sets every 5, and 20 ms Opus packets, in time order; every time is a step
// from the one before.
void recorderSeeds() {
    std::string error;
    const auto video = sim::makeRelayVideo(64, 48, 10, 5, 35, &error);
    const auto tone = sim::makeRelayTone(440, 3500, 20, &error);
    if (video.units.empty() || tone.empty()) return;
    struct Timed {
        int64_t ms;
        bool video;
        bool key;
        const Bytes* bytes;
    };
    std::vector<Timed> all;
    for (size_t i = 0; i < video.units.size(); ++i) {
        all.push_back(
            {100 * static_cast<int64_t>(i), true, video.units[i].key, &video.units[i].bytes});
    }
    for (size_t i = 0; i < tone.size(); ++i) {
        all.push_back({20 * static_cast<int64_t>(i) + 5, false, false, &tone[i]});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
    for (const int mask : {1, 3}) {
        Bytes input{static_cast<uint8_t>(mask - 1)};
        int64_t last = 0;
        for (const Timed& t : all) {
            if (!t.video && mask == 1) continue;
            // Bits 2-3 = 1: a 16-bit step.
            input.push_back(static_cast<uint8_t>((t.video ? 1 : 0) | (t.key ? 2 : 0) | 4));
            const auto step = raw<int16_t>(static_cast<int16_t>(t.ms - last));
            const auto length = raw<uint16_t>(static_cast<uint16_t>(t.bytes->size()));
            input.insert(input.end(), step.begin(), step.end());
            input.insert(input.end(), length.begin(), length.end());
            input.insert(input.end(), t.bytes->begin(), t.bytes->end());
            last = t.ms;
        }
        seed("mp4_recorder", mask == 1 ? "video" : "video_sound", input);
    }
}

void mediaSeeds() {
    std::string error;
    const auto video = sim::makeRelayVideo(64, 48, 10, 5, 3, &error);
    Bytes stream, packets{1};
    for (const auto& unit : video.units) {
        stream.insert(stream.end(), unit.bytes.begin(), unit.bytes.end());
        const auto length = raw<uint16_t>(static_cast<uint16_t>(unit.bytes.size()));
        packets.insert(packets.end(), length.begin(), length.end());
        packets.insert(packets.end(), unit.bytes.begin(), unit.bytes.end());
    }
    if (!stream.empty()) {
        seed("h264_units", "stream", join({Bytes{0, 0x40, 0x00}, stream}));
        seed("h264_units", "emit_last", join({Bytes{1, 0x00, 0x01}, stream}));
        seed("media_decode", "video", packets);
    }
    const auto tone = sim::makeRelayTone(440, 60, 20, &error);
    Bytes opus{0};
    for (const auto& p : tone) {
        const auto length = raw<uint16_t>(static_cast<uint16_t>(p.size()));
        opus.insert(opus.end(), length.begin(), length.end());
        opus.insert(opus.end(), p.begin(), p.end());
    }
    if (!tone.empty()) seed("media_decode", "opus", opus);
    recorderSeeds();
}

void serviceSeeds() {
    sim::CameraModel model("");
    model.addCamera("q1", {{"sn", "SN0001"}, {"title", "客厅"}, {"state", 1}, {"role", 0}});
    model.addEvent("SN0001", sim::SimEvent{1, 1433117345000, ""});
    sim::CameraModel::Caller caller{"q1", "s1", "0123456789abcdef"};
    sim::CameraModel::Later later;
    int which = 0;
    for (const char* path : {"/app/getIpcList", "/app/account/event", "/app/authlist",
                             "/public/getPublicList", "/app/getNewFirmware"}) {
        auto answer =
            model.answer(path, nlohmann::json{{"sn", "SN0001"}, {"page", 1}}, caller, later);
        if (!answer) continue;
        // The reader byte cycles so each reply meets more than one reader.
        for (int r = 0; r < 8; r += 3) {
            seed("service_records",
                 std::string(path + 1).replace(std::string(path + 1).find('/'), 1, "_") + "_" +
                     std::to_string(r),
                 join({Bytes{uint8_t(which + r)}, bytesOf(answer->dump())}));
        }
        ++which;
    }
    for (const char* path : {"/app/eventList", "/app/account/event"}) {
        auto answer =
            model.answer(path, nlohmann::json{{"sn", "SN0001"}, {"page", 1}}, caller, later);
        if (!answer) continue;
        const std::string name = std::string(path + 1).substr(std::string(path + 1).rfind('/') + 1);
        seed("event_list", name, join({Bytes{0}, bytesOf(answer->dump())}));
        seed("event_list", name + "_with_camera", join({Bytes{1}, bytesOf(answer->dump())}));
    }
    model.stop();
    nlohmann::json settings = model.cameraSettings("SN0001");
    seed("service_records", "settings", join({Bytes{1}, bytesOf(settings.dump())}));
    seed("service_records", "refusal",
         join({Bytes{6},
               bytesOf("{\"errorCode\":-109997,\"errorMsg\":\"\",\"playkey\":\"secret\"}")}));
}

// Changes to a store the store wrote itself: none; values of other types in the
// columns the readers read; an unreadable version row; another table under a known name;
// bytes of the file overwritten.
void storeSeeds() {
    auto update = [](uint8_t table, uint8_t column, uint8_t row, Bytes value) {
        return join({Bytes{table, 2, column}, raw<int64_t>(row), value});
    };
    const Bytes text = join({Bytes{3}, bytesOf("\xff\xfe not UTF-8"), nul()});
    const Bytes blob = join({Bytes{4, 6}, bytesOf("\0\1\2\3\4\5")});
    const Bytes huge = join({Bytes{1}, raw<int64_t>(INT64_MIN)});
    const Bytes real = join({Bytes{2}, raw<double>(1e300)});
    const Bytes sealed = join({Bytes{5}, bytesOf("\xc3("), nul()});
    const Bytes alice = Bytes{6, 0};
    const Bytes reads = join({raw<int64_t>(2), raw<int64_t>(6)});  // index 0, count 4
    seed("store_rows", "unchanged", join({Bytes{0, 0}, reads}));
    seed("store_rows", "cameras",
         join({Bytes{5}, update(0, 2, 0, sealed), update(0, 6, 1, blob), update(0, 5, 2, huge),
               update(0, 12, 0, real), update(0, 1, 3, alice), Bytes{0}, reads}));
    seed("store_rows", "media",
         join({Bytes{4}, update(1, 1, 0, text), update(1, 4, 1, blob), update(1, 5, 0, real),
               update(1, 2, 2, alice), Bytes{0}, reads}));
    seed("store_rows", "users_settings_shares",
         join({Bytes{6}, update(2, 1, 0, sealed), update(2, 3, 1, huge), update(3, 13, 0, blob),
               update(3, 3, 0, real), update(4, 7, 0, sealed), update(4, 8, 1, huge), Bytes{0},
               reads}));
    seed("store_rows", "version_and_tables",
         join({Bytes{3}, update(5, 0, 0, text), Bytes{0, 0}, Bytes{4, 1}, Bytes{0}, reads}));
    seed("store_rows", "file_bytes",
         join({Bytes{0, 2}, raw<int64_t>(0), raw<int64_t>(14), bytesOf("SQLite format 4"),
               raw<int64_t>(5000), raw<int64_t>(2), Bytes{0xff, 0xff, 0xff}, reads}));
}

// Stores made by SQLite with the app's own tables and rows in each (small pages give the
// larger tables interior pages and long values overflow pages), as they are and as a disk or
// a person may leave them: page 1 gone, cut short, rows deleted, a table of another tool.
void pageReaderSeeds() {
    char folder[] = "/tmp/okavo-seeds-XXXXXX";
    if (!mkdtemp(folder)) return;
    const fs::path dir = folder;
    const auto make = [&](const std::string& name, int pageSize, int rows,
                          const std::vector<std::string>& after) {
        const fs::path path = dir / name;
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        const std::string size = "PRAGMA page_size = " + std::to_string(pageSize) +
                                 "; CREATE TABLE t (x); DROP TABLE t;";
        sqlite3_exec(raw, size.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        {
            SqliteDatabase db;
            db.open(path);
            OVStoreSchema::createTables(db);
        }
        sqlite3_open(path.c_str(), &raw);
        std::string sql = "BEGIN;";
        for (int i = 0; i < rows; ++i) {
            const std::string n = std::to_string(i);
            const std::string user = "'" + AESonOpenSSL::aesEncrypt("user" + n).value_or("") + "'";
            const std::string sn = "'" + AESonOpenSSL::aesEncrypt("SN" + n).value_or("") + "'";
            if (i % 10 == 0)
                sql +=
                    "insert into userInfo (userName, pushKey, disturMode, pattern, createTime) "
                    "values (" +
                    user + ", 'key" + n + "', 0, " + n + ", '2015-06-01 10:00:00');";
            sql +=
                "insert into cameras (userName, sn, createtime, title, location, state, role, "
                "share, common, status) values (" +
                user + ", " + sn + ", '2015-06-01 10:00:00', " +
                (i == 3 ? "printf('%.*c', 1500, 't')" : "'Cam " + n + "'") +
                ", 'here', 1, 0, 2, 1, 4);";
            sql += "insert into camera_conf (sn, alarm, light, versionName, ip) values (" + sn +
                   ", 1, " + n + ", 'v1." + n + "', '10.0.0.1');";
            sql +=
                "insert into share_info (userName, sqid, nickName, shareCode, totleNum, "
                "accept, createTime) values (" +
                user + ", 'q" + n + "', 'friend', 'c" + n + "', 1, 0, '2015-06-01 10:00:00');";
            sql +=
                "insert into mediaFile (userName, sn, pubTitle, path, type, createtime) "
                "values (" +
                user + ", " + sn + ", 'title', 'assets-library://asset/" + n + ".jpg', " +
                std::to_string(i % 2) + ", '2015-06-01 10:00:00');";
        }
        sql += "COMMIT;";
        for (const std::string& statement : after) sql += statement;
        sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const Bytes small = make("small", 512, 40, {});
    seed("page_reader", "store", small);
    seed("page_reader", "store_app_page_size", make("app", 4096, 4, {}));
    Bytes damaged = small;
    std::fill(damaged.begin() + 100, damaged.begin() + 512, 0x5a);
    seed("page_reader", "page1_damaged", damaged);
    seed("page_reader", "cut_short", Bytes(small.begin(), small.begin() + small.size() * 2 / 3));
    seed("page_reader", "rows_deleted",
         make("deleted", 512, 40,
              {"PRAGMA secure_delete = OFF;", "delete from cameras where cid % 3 = 0;",
               "delete from mediaFile where mid > 10;"}));
    seed("page_reader", "table_of_another_tool",
         make("other", 512, 20,
              {"CREATE TABLE myCameras (cid INTEGER PRIMARY KEY, userName, sn, createtime, url, "
               "state, title, firmware, description, master_server, relay_server, location, "
               "role, mac, wifisid, ip, owner, status, share, common, category);",
               "INSERT INTO myCameras SELECT * FROM cameras;"}));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void xmlSeeds() {
    // The help list's layout: titles and contents by name, in pairs.
    pugi::xml_document doc;
    auto list = doc.append_child("list");
    const char* entries[][2] = {
        {"q1", "怎样添加摄像头？"}, {"a1", "打开\\n设置 & 扫描"}, {"q2", "Q"}, {"a2", "A"}};
    for (size_t i = 0; i < 4; ++i) {
        auto node = list.append_child(i % 2 ? "c" : "t");
        node.append_attribute("name") = entries[i][0];
        node.text().set(entries[i][1]);
    }
    std::ostringstream out;
    doc.save(out);
    seed("xml_list", "help", bytesOf(out.str()));
    seed("xml_list", "plist",
         bytesOf(plist::write(platform::Value{{"a", platform::Value::array({1, "x"})}})));
}

// A 16-bit mono WAV of a short tone.
Bytes toneWav(int rate, int samples) {
    Bytes b = bytesOf("RIFF");
    auto add = [&](const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); };
    add(raw<uint32_t>(36 + 2 * uint32_t(samples)));
    add(bytesOf("WAVEfmt "));
    add(raw<uint32_t>(16));
    add(raw<uint16_t>(1));
    add(raw<uint16_t>(1));
    add(raw<uint32_t>(uint32_t(rate)));
    add(raw<uint32_t>(uint32_t(rate) * 2));
    add(raw<uint16_t>(2));
    add(raw<uint16_t>(16));
    add(bytesOf("data"));
    add(raw<uint32_t>(2 * uint32_t(samples)));
    for (int i = 0; i < samples; ++i) add(raw<int16_t>(int16_t((i % 40) * 400 - 8000)));
    return b;
}

// Silent MPEG-2 Layer III frames, 16 kbps at 16000 Hz: 72 bytes each.
Bytes silentMp3(std::initializer_list<bool> monoFrames) {
    Bytes b;
    for (const bool mono : monoFrames) {
        Bytes frame(72, 0);
        frame[0] = 0xFF;
        frame[1] = 0xF3;
        frame[2] = 0x28;
        frame[3] = mono ? 0xC0 : 0x00;
        b.insert(b.end(), frame.begin(), frame.end());
    }
    return b;
}

void soundSeeds() {
    // The shipped shutter click, as the app finds it beside itself.
    if (auto click = platform::readFileBytes(fs::path(OKAVO_SOURCE_DIR) / "resources/photo.mp3"))
        seed("sound_file", "photo_mp3", *click);
    seed("sound_file", "tone_wav", toneWav(16000, 800));
    seed("sound_file", "silent_mp3", silentMp3({true, true, true}));
}

// A clip as the album keeps it: the engine's recorder writing a camera's stream of
// `frames` pictures (a key frame every five, ten a second) and, with `sound`, its tone.
Bytes recordedClip(int frames, bool sound) {
    std::string error;
    const auto video = sim::makeRelayVideo(64, 48, 10, 5, frames, &error);
    if (video.units.empty()) return {};
    const auto tone =
        sound ? sim::makeRelayTone(440, frames * 100, 20, &error) : std::vector<sim::RelayBytes>{};
    const fs::path clip =
        fs::temp_directory_path() / ("okavo-seed-" + std::to_string(getpid()) + ".mp4");
    {
        MP4Recorder recorder([](long, long) {});
        if (!recorder.open(sound ? 3 : 1, clip.c_str())) return {};
        const int64_t start = 1700000000000;
        auto push = [&](const sim::RelayBytes& bytes, int32_t type, bool key, int64_t time) {
            comn::StreamPacket p;
            p.data = const_cast<uint8_t*>(bytes.data());
            p.size = static_cast<int32_t>(bytes.size());
            p.mediaType = type;
            p.isKey = key;
            p.timestamp = time;
            recorder.pushPacket(p);
        };
        // In the order of their times, as the relay hands them on.
        size_t sent = 0;
        for (size_t i = 0; i < video.units.size(); ++i) {
            const int64_t at = start + 100 * int64_t(i);
            for (; sent < tone.size() && start + 20 * int64_t(sent) < at; ++sent)
                push(tone[sent], comn::kMediaOpus, false, start + 20 * int64_t(sent));
            push(video.units[i].bytes, comn::kMediaH264, video.units[i].key, at);
        }
        for (; sent < tone.size(); ++sent)
            push(tone[sent], comn::kMediaOpus, false, start + 20 * int64_t(sent));
        recorder.stop();
    }
    auto bytes = platform::readFileBytes(clip);
    std::error_code ec;
    fs::remove(clip, ec);
    return bytes ? *bytes : Bytes{};
}

void movieSeeds() {
    if (auto clip = recordedClip(35, false); !clip.empty()) seed("movie_probe", "clip_mp4", clip);
    // Short ones, whose every picture and sound the decoders reach in a few kilobytes.
    if (auto clip = recordedClip(4, false); !clip.empty())
        seed("movie_probe", "clip_4_pictures_mp4", clip);
    if (auto clip = recordedClip(4, true); !clip.empty())
        seed("movie_probe", "clip_4_pictures_sound_mp4", clip);
    seed("movie_probe", "tone_wav", toneWav(8000, 800));
}

// Outbox messages as the kit writes them, then addresses the chat app opens the app with.
void weChatSeeds() {
    const fs::path outbox =
        fs::temp_directory_path() / ("okavo-seed-outbox-" + std::to_string(getpid()));
    WeChatKit& kit = WeChatKit::shared();
    kit.registerApp("wx7e1c0d2b5a0f3a91");
    kit.setOutbox(outbox);
    SendMessageToWXReq invitation;
    invitation.message.title = "分享摄像头";
    invitation.message.description = "客厅";
    invitation.message.extInfo = "{\"shareCode\":\"AB12CD\",\"nick\":\"小明 & 100%\"}";
    kit.sendReq(invitation);
    SendMessageToWXReq text;
    text.bText = true;
    text.message.title = "hello";
    kit.sendReq(text);
    int n = 0;
    for (const auto& file : kit.outboxMessages()) {
        if (auto bytes = platform::readFileBytes(file))
            seed("wechat_message", "outbox_" + std::to_string(n++), join({Bytes{1}, *bytes}));
    }
    std::error_code ec;
    fs::remove_all(outbox, ec);
    const std::string id = "wx7e1c0d2b5a0f3a91";
    seed("wechat_message", "url_showmessage",
         join({Bytes{0}, bytesOf(WeChatKit::makeURL(id, WXRequest::Type::ShowMessage,
                                                    "{\"shareCode\":\"x%y\"}"))}));
    seed("wechat_message", "url_launch",
         join({Bytes{0}, bytesOf(WeChatKit::makeURL(id, WXRequest::Type::LaunchFromWX))}));
}

// A route dump and a link dump as the kernel answers them: messages, then the end.
void netlinkSeeds() {
    auto message = [](uint16_t type, uint32_t seq, const Bytes& body) {
        nlmsghdr h{};
        h.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(body.size()));
        h.nlmsg_type = type;
        h.nlmsg_flags = NLM_F_MULTI;
        h.nlmsg_seq = seq;
        Bytes out = raw(h);
        out.insert(out.end(), body.begin(), body.end());
        out.resize(NLMSG_ALIGN(out.size()), 0);
        return out;
    };
    auto datagram = [](const Bytes& bytes) {
        return join({raw<uint16_t>(static_cast<uint16_t>(bytes.size())), bytes});
    };
    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_table = RT_TABLE_MAIN;
    route.rtm_type = RTN_UNICAST;
    rtattr table{};
    table.rta_len = RTA_LENGTH(sizeof(uint32_t));
    table.rta_type = RTA_TABLE;
    const Bytes routeBody = join({raw(route), raw(table), raw<uint32_t>(RT_TABLE_MAIN)});
    ifinfomsg link{};
    link.ifi_flags = IFF_UP | IFF_RUNNING;
    ifinfomsg loopback{};
    loopback.ifi_flags = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
    seed("netlink", "routes",
         join({Bytes{7},
               datagram(join(
                   {message(RTM_NEWROUTE, 7, routeBody), message(RTM_NEWROUTE, 6, routeBody)})),
               datagram(message(NLMSG_DONE, 7, raw<int32_t>(0)))}));
    seed("netlink", "links",
         join({Bytes{8},
               datagram(join(
                   {message(RTM_NEWLINK, 8, raw(loopback)), message(RTM_NEWLINK, 8, raw(link))})),
               datagram(message(NLMSG_ERROR, 8, raw<int32_t>(-1)))}));
}

void downloaderSeeds() {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4 * 3; ++i) rgba.insert(rgba.end(), {uint8_t(i * 20), 90, 200, 255});
    auto image = platform::Image::fromRgba(4, 3, rgba);
    const Bytes png = image->encodePng();
    const Bytes jpeg = image->encodeJpeg(0.7);
    // Flags (bit 0: a cache file; bits 1-3: the host's answer: 0-3 the body, 4-5 none, 6-7 a
    // redirect to the body), the size limit, then the
    // cache file and the body.
    seed("image_downloader", "png_reply", join({Bytes{0, 255}, png}));
    seed("image_downloader", "jpeg_cached",
         join({Bytes{1, 255}, raw<uint16_t>(static_cast<uint16_t>(jpeg.size())), jpeg, png}));
    seed("image_downloader", "damaged_cache",
         join({Bytes{1, 255}, raw<uint16_t>(16), Bytes(16, 0xFF), jpeg}));
    seed("image_downloader", "not_found", join({Bytes{10, 8}, bytesOf("<html>gone</html>")}));
}

void httpHeadSeeds() {
    // Status, mode (bit 0: any content type), the head up to a NUL, the body.
    auto reply = [](uint16_t status, uint8_t mode, const std::string& head, const Bytes& body) {
        return join({raw(status), Bytes{mode}, bytesOf(head), nul(), body});
    };
    seed("http_head", "json_after_continue",
         reply(200, 0,
               "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: application/json; "
               "charset=utf-8\r\nContent-Length: 15\r\n\r\n",
               bytesOf("{\"errorCode\":0}")));
    seed("http_head", "latin1",
         reply(200, 1, "HTTP/1.1 200 OK\r\nContent-Type: Text/JSON;Charset=\"ISO-8859-1\"\r\n\r\n",
               join({bytesOf("{\"name\":\"caf"), Bytes{0xE9}, bytesOf("\"}")})));
    seed("http_head", "picture",
         reply(200, 1, "HTTP/1.1 200 OK\r\ncontent-type:image/jpeg\r\n\r\n",
               Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}));
    seed("http_head", "not_found",
         reply(404, 0, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n",
               bytesOf("<title>404</title>")));
}

void webPageSeeds() {
    // The text's limit, then the page.
    seed("web_page", "help",
         join({raw<uint16_t>(2000), bytesOf(sim::WebPageHost::html(
                                        {"/help", "常见问题 <1>", "如何添加摄像机？ & 更多"}))}));
    seed("web_page", "script_and_style",
         join({raw<uint16_t>(12),
               bytesOf("<HTML><Title>t</Title><script>var a='<b>';</script><style>p{}</style>"
                       "<p>可见的 文字</p><title>two")}));
}

void videoViewSeeds() {
    // Steps: an operation byte, width and height, then for a picture the block's length
    // against what the size needs and its bytes.
    auto picture = [](uint16_t w, uint16_t h) {
        const size_t need = size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
        Bytes bytes(need);
        for (size_t i = 0; i < need; ++i) bytes[i] = uint8_t(i * 7);
        return join({Bytes{1}, raw(w), raw(h), raw<int16_t>(0), bytes});
    };
    seed("video_view", "sizes_and_pictures",
         join({Bytes{0}, raw<uint16_t>(16), raw<uint16_t>(8), picture(16, 8), picture(17, 9),
               picture(3, 1)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    relaySeeds();
    pushSeeds();
    valueSeeds();
    userCentreSeeds();
    textSeeds();
    resamplerSeeds();
    pictureSeeds();
    mediaSeeds();
    serviceSeeds();
    xmlSeeds();
    storeSeeds();
    pageReaderSeeds();
    soundSeeds();
    movieSeeds();
    weChatSeeds();
    netlinkSeeds();
    downloaderSeeds();
    videoViewSeeds();
    httpHeadSeeds();
    webPageSeeds();
    return 0;
}
