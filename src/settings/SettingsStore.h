#pragma once

#include <QString>

class SettingsFields;

namespace SettingsStore {

inline constexpr int kReadBufferSize = 1024;

// Fills the fields from the file, in the order the user sees them.
void loadSettings(const QString &path, SettingsFields &fields);
// Writes every field but the overwrite flag to the file.
void saveSettings(const QString &path, const SettingsFields &fields);

} // namespace SettingsStore
