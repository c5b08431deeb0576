#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Stand-in for the phone's keychain: items (service, account) -> secret bytes, kept in one
// file OUTSIDE the app home, so they outlive a reinstall as the real ones do.
class Keychain {
  public:
    enum Status : int {
        Ok = 0,
        ItemNotFound = -25300,
        IoError = -36,
        Failure = -25293,
    };

    static Keychain& shared();
    explicit Keychain(std::filesystem::path root);
    ~Keychain();

    std::optional<std::string> get(std::string_view service, std::string_view account,
                                   Status* status = nullptr) const;
    Status set(std::string_view service, std::string_view account, std::string_view secret);
    Status remove(std::string_view service, std::string_view account);

    // Tests: every call fails with `Failure` while set.
    void setFailing(bool failing);

    void setRoot(std::filesystem::path root);
    std::filesystem::path root() const;
    std::filesystem::path filePath() const;
    // userDataDir()/keychain.
    static std::filesystem::path defaultRoot();
    // Points the shared keychain at `root` (tests: a fresh temporary folder) and clears
    // its failing flag.
    static void resetForTesting(const std::filesystem::path& root);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
