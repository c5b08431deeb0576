// The demo's road to a new camera: paired once by sound and once by the QR code.

#include "cmd/demo_road_kit.h"

#include <algorithm>
#include <fstream>

#include "app/cameras/ov_mine_camera_view_controller.h"
#include "app/foundation/ov_audio_utils.h"
#include "app/pairing/ov_add_camera_start_view_controller.h"
#include "app/pairing/ov_add_done_view_controller.h"
#include "app/pairing/ov_add_wifi_view_controller.h"
#include "app/pairing/ov_scan_qr_view_controller.h"
#include "app/pairing/ov_tool_qr_code.h"
#include "cmd/media_checks.h"
#include "cmd/road_helpers.h"
#include "platform/foundation/paths.h"
#include "sim/pairing/wave_decoder.h"

namespace okavo::demo {

// Adds a camera by driving the app's own screens while playing the camera's part. The app turns
// the network name and password into a sound or a QR code; this code decodes that output, takes
// the time stamp out of it and registers a pending camera under the stamp with the service. The
// app, asking the service in turn, then finds the camera, and the road goes on to name it and look
// for it in the list. The camera list has to be on top at the start and is on top again at the
// end.
void Roads::pairOne(bool byCode, const std::string& sn, const std::string& name) {
    const std::string how = byCode ? "code-" : "sound-";
    auto* list = waitTop<OVMineCameraViewController>("the camera list");
    // Counted before anything is added, since the last check compares the list with this number.
    const int rowsBefore = list->tableView()->numberOfRows(0);
    tapRightBarButton();
    auto* start = waitTop<OVAddCameraStartViewController>("the add-camera screen");
    pass(0.3);
    shoot(how + "pair-start", "Tapped the add button");
    tapView(start->outlets().nextControl.get(), "the start screen's next control");
    auto* light = waitTop<OVAddCameraViewController>("the green-light screen");
    pass(0.3);
    shoot(how + "pair-green-light", "Started: the camera's light should blink green");
    tapView(light->stepOutlets().nextButton.get(), "the next button");
    auto* reset = waitTop<OVAddNewCameraViewController>("the reset screen");
    pass(0.3);
    shoot(how + "pair-reset", "Next: how to reset the camera");
    tapView(reset->stepOutlets().nextButton.get(), "the next button");
    auto* wifi = waitTop<OVAddWIFIViewController>("the Wi-Fi form");
    const auto& w = wifi->outlets();
    // A network name the form has already filled in is kept; \"HomeNet\" is typed only into an
    // empty field. The name is read back below because the sound file is later looked up by it.
    if (w.wifiNameTextField->text().empty()) {
        need(driver_.type(w.wifiNameTextField.get(), "HomeNet"),
             "the network field takes no typing");
    }
    const std::string ssid = w.wifiNameTextField->text();
    if (!w.passwordNewText->text().empty()) driver_.clearText(w.passwordNewText.get());
    need(driver_.type(w.passwordNewText.get(), "correct-horse-42"),
         "the password field takes no typing");
    shoot(how + "pair-wifi", "Typed the password of the network \"" + ssid + "\"");
    tapView(wifi->stepOutlets().nextButton.get(), "the next button");
    auto* send = waitTop<OVScanQRViewController>("the send screen");
    const auto& o = send->outlets();
    // The spoken prompts play in their own time before the sound can be sent.
    need(waitFor([&] { return o.soundBut->isEnabled(); }, 60,
                 [&](double s) { out_.progress("the prompts play... " + fixed(s) + " s"); }),
         "the send button never enabled: the prompts did not finish");
    // The screen goes on also when the prompts could not be heard: say which it was.
    const auto prompt = OVAudioPlayerWrapper::shareInstance().player();
    // None of these three cases stops the road: the enabled send button was the condition, and the
    // player only decides which line is reported.
    if (!prompt) {
        out_.progressDone("the spoken prompts could not be read; the screen went on without them");
    } else if (prompt->failedToPlay()) {
        out_.progressDone(
            "the spoken prompts could not play (no sound output); the screen went on without them");
    } else {
        out_.progressDone("the spoken prompts played through the audio player");
    }
    shoot(how + "pair-send", "The prompts played: the send screen");
    // Plays the sound once and returns when it has ended; n only numbers the progress lines. The
    // player is taken after the tap and must be playing at that moment, otherwise the wait for its
    // end would be over at once and prove nothing.
    auto sendSound = [&](int n) {
        tapView(o.soundBut.get(), "the send button");
        auto player = send->avAudioPlayer();
        need(player && player->isPlaying(), "the modem's sound does not play");
        need(waitFor([&] { return !player->isPlaying(); }, 60,
                     [&](double s) {
                         out_.progress("sending the network by sound (" + std::to_string(n) +
                                       ")... " + fixed(s) + " s");
                     }),
             "the modem's sound never ended");
        // A player that failed also stops playing, so the end of the wait alone does not show that
        // the sound was played.
        if (player->failedToPlay()) {
            // The screen tells the user at its next look at the player.
            waitFor([&] { return !driver_.currentToast().empty(); }, 2);
            need(false,
                 "the phone could not play the modem's sound (no sound output): the "
                 "screen says \"" +
                     driver_.currentToast() + "\"");
        }
        out_.progressDone("the modem's sound played (" + std::to_string(n) + ")");
        pass(0.7);
    };
    // Both ways begin with one send by sound. The way by code adds sends 2 and 3 below, because
    // the switch to the code is expected after the third.
    sendSound(1);
    // What the camera hears: the sound the app made for this network.
    const auto wav = OVToolQRCode::soundWavePath(ssid);
    // The sound is decoded from the file the app wrote, not recorded from the air, so this step
    // does not depend on the room or a microphone.
    const auto heard = wavetest::decodeWave(wavetest::readFile(wav.string()));
    need(heard.ok && heard.text, "the camera hears nothing in the sound: " + heard.error);
    const auto payload = wavetest::decryptPayload(*heard.text);
    need(payload.has_value(), "the sound carries no payload the camera can read");
    std::string ts = pairingTimeStamp(*payload);
    // The send screen has two next buttons: this one serves the sound, and the branch for the code
    // replaces it with the one that belongs to the code.
    platform::Button* next = send->stepOutlets().nextButton.get();
    if (byCode) {
        // The third send offers the code instead.
        sendSound(2);
        sendSound(3);
        need(waitFor([&] { return driver_.isTouchable(o.switchButton.get()); }, 5),
             "the switch to the code is not offered");
        tapView(o.switchButton.get(), "the switch to the code");
        pass(1.0);
        need(o.qrCodeImageView->image() != nullptr, "no QR code on the screen");
        shoot(how + "pair-qr-code", "Switched to the QR code for the camera's lens");
        const auto file = platform::AppHome::root() / "pairing-qr.png";
        const auto png = o.qrCodeImageView->image()->encodePng();
        // The stream is a temporary that closes at the end of this statement, so the picture is
        // completely written before readQrCode opens the file. Binary mode keeps the PNG bytes
        // unchanged.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::string error;
        const auto code = readQrCode(file, &error);
        need(code.has_value(), "the camera cannot read the code: " + error);
        const auto inCode = wavetest::decryptPayload(*code);
        // When the code's text does not decrypt, the time stamp is looked for in the text as it
        // was read. Either way the stamp of the sound is replaced, so the pending camera is
        // registered under what the code says.
        ts = pairingTimeStamp(inCode ? *inCode : *code);
        files_.emplace_back("QR image", file);
        next = o.nextButton2.get();
    } else {
        files_.emplace_back("modem WAV", wav);
    }
    // The stamp is what ties the pending camera to this pairing, so an empty one stops the road
    // before the service is told about the camera.
    need(!ts.empty(), "the payload has no time stamp");
    said("the camera " + std::string(byCode ? "read the code" : "heard the sound") +
         ": network \"" + ssid + "\", time stamp " + ts);
    // The camera joins the network and tells the service who it is.
    service_.addPendingCamera(ts, sn);
    // Tapped only after the camera is registered, so the service already knows it when the app
    // starts to ask.
    tapView(next, "the next button");
    waitTop<OVAddDoneViewController>("the waiting screen");
    pass(0.3);
    shoot(how + "pair-waiting", "Tapped next: the app asks the service every 5 s");
    nameNewCamera(how, sn, name, rowsBefore);
}

// The camera bound: named on the added screens, then listed under its name.
void Roads::nameNewCamera(const std::string& how, const std::string& sn, const std::string& name,
                          int rowsBefore) {
    // With the app asking every 5 s, 30 s leaves room for about six asks.
    auto* added = waitTop<OVAddCameraSuccessViewController>("the added screen", 30);
    pass(0.3);
    shoot(how + "pair-added", "The service bound the camera to the account");
    said("the service bound " + sn + " to the account");
    tapView(added->outlets().nameButton.get(), "the name button");
    auto* naming = waitTop<OVAddCameraNameViewController>("the naming screen");
    // The field is read back as well, since typing could succeed and still leave a different text
    // from the name that is looked for in the list later.
    need(driver_.type(naming->outlets().textField.get(), name) &&
             naming->outlets().textField->text() == name,
         "the name field takes no typing");
    shoot(how + "pair-naming", "Named the camera \"" + name + "\"");
    tapView(naming->stepOutlets().nextButton.get(), "the next button");
    waitToast("修改成功");
    auto* list = waitTop<OVMineCameraViewController>("the camera list", 15);
    need(waitFor([&] { return driver_.find("知道了") != nullptr; }, 10),
         "the list does not say a camera was added");
    shoot(how + "pair-listed", "Back at the list, which says once that a camera was added");
    tapText("知道了");
    // One more row than before is expected, not a fixed number: with 1 camera at the start, the
    // first pairing must show 2 rows and the second, which counts anew, 3.
    need(waitFor([&] { return list->tableView()->numberOfRows(0) == rowsBefore + 1; }, 10),
         "the list shows " + std::to_string(list->tableView()->numberOfRows(0)) + " cameras");
    const auto titles = rowTitles(*list);
    // The count alone would not tell whether the new name reached the list, so the row titles are
    // searched too, wherever the new row stands.
    need(std::find(titles.begin(), titles.end(), name) != titles.end(),
         "no row is named \"" + name + "\"");
    said("named \"" + name + "\"; the list shows " + std::to_string(titles.size()) + " cameras");
}

// Runs the two ways one after the other with different serials and names, so each run adds a row
// of its own. The second run starts on the camera list where the first one ended.
void Roads::pairing() {
    pairOne(false, "OKV-SIM-0101", "Hall");
    pairOne(true, "OKV-SIM-0102", "Balcony");
}

}  // namespace okavo::demo
