// The main road's camera steps: the camera list, a command answered over push, the
// pairing payload as QR code and sound.

#include "cmd/main_road_kit.h"

#include <algorithm>
#include <mutex>

#include "app/cameras/ov_my_device_manager.h"
#include "app/store/aes_on_openssl.h"
#include "app/foundation/ov_temp_files.h"
#include "app/messages/push_messages.h"
#include "app/model/ov_device_info.h"
#include "app/model/ov_device_setting.h"
#include "app/model/ov_notifications.h"
#include "app/model/ov_user_info.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "app/service/ov_master_server_manager.h"
#include "app/service/tl_async_request.h"
#include "cmd/media_checks.h"
#include "pairing-modem/audio_play_library.h"
#include "platform/foundation/notifications.h"
#include "platform/foundation/paths.h"
#include "platform/ui/image.h"

namespace okavo::road {

// ---- 2. camera list ----

int Road::listCameras() {
    out_.step(2, kSteps, "Fetch the camera list");
    out_.note(
        "the list comes from OVMyDeviceManager (\"/app/getIpcList\"), online cameras first "
        "and the account's own before shared ones");
    // Outcome<Dict> does not fit here: a failure arrives as plain text, and the list itself is
    // read from the manager afterwards.
    struct ListOutcome {
        bool done = false;
        bool ok = false;
        std::string message;
    };
    auto result = std::make_shared<ListOutcome>();
    OVMyDeviceManager::sharedMyDeviceManager().fetchMyDeviceList(
        [result](const std::shared_ptr<OVMyDeviceManager::Devices>&) {
            result->done = result->ok = true;
        },
        [result](const std::string& message) {
            result->done = true;
            result->message = message;
        });
    // Two seconds more than the limit bootApp gives the service, so the request's own timeout can
    // report first: 15 s there means 17 s here.
    const double deadline = config_.requestTimeout + 2;
    if (!pump([result] { return result->done; }, deadline)) {
        return abandon(kExitTimeout, "camera list: no answer within " + fixed(deadline, 0) + " s");
    }
    if (!result->ok) {
        return abandon(kExitFailed, "camera list failed: " + (result->message.empty()
                                                                  ? std::string("(no message)")
                                                                  : result->message));
    }
    // Taken after success, as a copy, so the count and the numbered lines below describe the same
    // list.
    const OVDeviceList devices = *OVMyDeviceManager::sharedMyDeviceManager().data();
    out_.note(std::to_string(devices.size()) + " camera(s):");
    int index = 0;
    for (const auto& device : devices) {
        const bool online = device->state() == 1;
        out_.note("  " + std::to_string(++index) + ". " + device->sn().value_or("?") + "  \"" +
                  device->title().value_or("") + "\"  " + (online ? "online" : "offline"));
        // The first online camera wins, and later ones do not replace it. Live play and the
        // command dereference camera_ without a test, so the road has to end below when none was
        // found.
        if (online && !camera_) camera_ = device;
    }
    if (!camera_) return abandon(kExitFailed, "no camera of the account is online");
    return kExitOk;
}

// ---- 4. camera command ----

int Road::sendCommand() {
    // Needs a camera chosen by listCameras; there is no null test here.
    const std::string sn = camera_->sn().value_or("");
    out_.step(4, kSteps, "Send the camera command \"getInfo\"; its answer comes over push");

    // Note the push message when it arrives, to show where the answer came from.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> taskids;
    };
    auto seen = std::make_shared<Seen>();
    // Observing starts before the request is sent. Registered later, it could miss a quick push
    // answer, and the check on the task id would then fail although the camera had answered.
    platform::ObserverToken token = platform::NotificationCenter::shared().observe(
        kNotificationPushRequestResult, [seen](const platform::Notification& n) {
            const Value& message = pushMessageObject(n);
            // Push messages without a "value" dictionary carry no task id to compare, so they are
            // passed over.
            if (!message.isDict() || !message["value"].isDict()) return;
            std::lock_guard lock(seen->mutex);
            seen->taskids.push_back(message["value"]["taskid"].describe());
        });

    Dict parameters = Dict::dict();
    parameters.set("command", "getInfo");
    parameters.set("sn", sn);
    auto result = std::make_shared<Outcome<Dict>>();
    // Taken before the POST, so the milliseconds reported at the end cover the request as well as
    // the camera's work.
    const auto start = SteadyClock::now();
    TLAsyncRequest::sharedTLAsyncRequest().POST(OVMasterServerManager::serviceURL("/app/cmd"),
                                                parameters, answeredInto(result),
                                                failedInto(result));
    const bool answered = pump(
        [result] { return result->done; }, config_.commandTimeout,
        [&](double s) { out_.progress("waiting for the camera's answer... " + fixed(s) + " s"); });
    if (!answered) {
        return abandon(kExitTimeout,
                       "getInfo: no answer within " + fixed(config_.commandTimeout, 0) + " s");
    }
    // A failed call takes its exit code from the failure record, while a refusal or a camera error
    // further down ends with kExitFailed.
    if (!result->ok) {
        return abandon(exitCodeFor(result->error),
                       "getInfo failed: " + describeFailure(result->error));
    }
    const Dict& answer = result->value;
    if (!answer["value"].isDict()) {
        // The service refused the command itself: its HTTP reply came back.
        return abandon(kExitFailed, "getInfo refused by the service: " + describeFailure(answer));
    }
    // The id becomes text through the same describe() call as in the observer, so the search below
    // compares like with like. If the observer noted "7" and "9", an answer for "9" passes and one
    // for "8" does not.
    const std::string taskid = answer["value"]["taskid"].describe();
    bool overPush = false;
    {
        std::lock_guard lock(seen->mutex);
        overPush =
            std::find(seen->taskids.begin(), seen->taskids.end(), taskid) != seen->taskids.end();
    }
    if (!overPush) {
        return abandon(kExitFailed, "getInfo: the answer did not come over the push channel");
    }
    // Looked at after the push check, so an error code is put down to the camera once its answer
    // is known to have come over push.
    if (answer["value"]["errorCode"].integerValue() != 0) {
        return abandon(kExitFailed,
                       "getInfo: the camera answered " + describeFailure(answer["value"]));
    }
    out_.progressDone("answer for task " + taskid + " arrived over the push channel after " +
                      fixed(secondsSince(start) * 1000, 0) + " ms");
    // The camera's settings record, as the settings screen reads it from the answer.
    std::shared_ptr<OVDeviceSetting> setting = OVDeviceSetting::initWithJson(answer);
    if (!setting) return abandon(kExitFailed, "getInfo: the answer holds no settings");
    // One snapshot feeds the whole line, so the printed settings belong together.
    const OVDeviceSetting::Fields f = setting->snapshot();
    out_.note("settings of " + f.sn.value_or(sn) + ": firmware " + f.versionName.value_or("?") +
              ", Wi-Fi \"" + f.ssid.value_or("") + "\", signal " + std::to_string(f.signal) +
              ", resolution " + std::to_string(f.resolution) + ", volume " +
              std::to_string(f.sound) + ", alarm " + (f.alarm ? "on" : "off"));
    return kExitOk;
}

// ---- 5. pairing payload ----

int Road::makePairingPayload() {
    out_.step(5, kSteps,
              "Make the pairing payload for the network \"" + options_.wifiSsid +
                  "\": QR code and sound");
    const std::string qid = OVUserInfo::sharedUser().qid();
    // Read once and used for the expected text, the QR code and the sound. A second reading could
    // fall into the next second, and the comparison with the decrypted text would then fail. The
    // cast drops the fraction: 1000.9 becomes 1000.
    const int64_t timestamp = static_cast<int64_t>(platform::wallNow());
    const std::string plain =
        OVToolQRCode::payloadText(options_.wifiSsid, options_.wifiPassword, timestamp, qid);
    // The password appears as its length alone: one of eight characters prints as "<8
    // characters>".
    out_.note("payload \"WIFI:S:" + options_.wifiSsid + ";P:<" +
              std::to_string(options_.wifiPassword.size()) + " characters>;TS:" +
              std::to_string(timestamp) + ";Q:" + qid + ";;\", encrypted for the camera");

    platform::ImagePtr qr = OVToolQRCode::generateQRCodeImageSSID(
        options_.wifiSsid, options_.wifiPassword, timestamp, qid, {300, 300});
    if (!qr) return abandon(kExitFailed, "pairing: no QR code could be made");
    // The network name is free text, so it is made fit for a file name first.
    const std::filesystem::path png =
        OVTempFiles::file("pairing-" + platform::safePathComponent(options_.wifiSsid) + ".png");
    const std::vector<uint8_t> pngBytes = qr->encodePng();
    // An empty encoding is caught before the write, so no empty PNG is left behind as a result.
    if (pngBytes.empty() || !platform::writeFileAtomically(png, pngBytes)) {
        return abandon(kExitFailed, "pairing: could not write " + png.string());
    }
    std::string why;
    // Reads the file back from disk rather than the image in memory, so the check covers encoding
    // and writing too. The text it yields is still encrypted and is used again for the sound.
    std::optional<std::string> read = readQrCode(png, &why);
    if (!read) return abandon(kExitFailed, "pairing: " + why);
    std::optional<std::string> decrypted = AESonOpenSSL::aesDecrypt(*read);
    // The optional is tested before it is dereferenced: text that does not decrypt and text that
    // differs end the road alike.
    if (!decrypted || *decrypted != plain) {
        return abandon(kExitFailed, "pairing: the QR code does not carry the payload");
    }
    // Noted after the check, so a QR code that failed to read back is not listed among the files.
    wrote("pairing QR code (PNG)", png);
    out_.note("QR code " + std::to_string(qr->pixelWidth()) + "x" +
              std::to_string(qr->pixelHeight()) +
              " written; read back with zbar, it decrypts to the payload");

    // Gives no result that is looked at here; a sound that could not be made shows up when the
    // file is probed below.
    OVToolQRCode::generateSoundWaveSSID(options_.wifiSsid, options_.wifiPassword, timestamp, qid);
    const std::filesystem::path wav = OVToolQRCode::soundWavePath(options_.wifiSsid);
    std::optional<WavInfo> info = probeWav(wav, &why);
    if (!info) return abandon(kExitFailed, "pairing: the sound: " + why);
    // The same encrypted text through the modem again must give the same file.
    const std::filesystem::path again = OVTempFiles::file("pairing-check.wav");
    // The files are compared byte for byte, and just when the modem reported 0. The input is the
    // text read from the QR code, so a match ties the sound to the picture and not merely to the
    // same arguments.
    const bool same = AudioPlayLibrary::createWav(*read, again.string()) == 0 &&
                      platform::readFileBytes(again) == platform::readFileBytes(wav);
    std::error_code ec;
    // The check file goes before the result is judged, so it is removed on success and failure
    // alike. The error_code form keeps a missing file from throwing.
    std::filesystem::remove(again, ec);
    if (!same) return abandon(kExitFailed, "pairing: the sound does not carry the QR's payload");
    wrote("pairing sound (WAV)", wav);
    out_.note("sound " + fixed(info->seconds) + " s, " + std::to_string(info->sampleRate) +
              " Hz, " + std::to_string(info->bitsPerSample) + "-bit, " +
              (info->channels == 1 ? "mono" : std::to_string(info->channels) + " channels") +
              ", the modem's encoding of the same text");
    return kExitOk;
}

}  // namespace okavo::road
