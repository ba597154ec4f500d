// Icon sets: one zip archive of SVG files per group of forms and icon style
// ("<icon folder>/<group>-<style>.zip", an entry "<icon name>.svg" per
// icon), read once into memory at start. Style 0 "none" keeps the forms'
// built-in icons, style 1 "plain" loads the archives.
#pragma once

#include "controls/SvgIcons.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>

// Where the icon style came from (GetIconStyleSource).
constexpr std::uint8_t issCfgNoValue = 0;  // the cfg file has no ImageStyle
constexpr std::uint8_t issCfgOrDefault = 1;
constexpr std::uint8_t issCommandLine = 2;

// The names of the styles by index.
QStringList IconStyleNames();

// IconDir := Dir (relative to the current folder); reads the style and
// loads the archives of "default" and of Groups (missing ones are skipped).
void InitIconImages(const QString &Dir, const QStringList &Groups);
// The style by the option "-style:<name>" (abbreviations allowed, the last
// one counts), else [Config] ImageStyle of the cfg file; sets the source.
std::uint8_t ReadIconStyle();
// The same over the words Args (without the program name).
std::uint8_t ReadIconStyle(const QStringList &Args);
std::uint8_t GetIconStyle();
std::uint8_t GetIconStyleSource();
// Sets the style (tests, the preferences); archives are not reloaded.
void SetIconStyle(std::uint8_t Style);
// Writes Style as [Config] ImageStyle into the cfg file CfgFile; from then
// on the style no longer counts as missing there.
void StoreIconStyle(const QString &CfgFile, std::uint8_t Style);
// The archive file of a group in the active style.
QString IconArchiveName(const QString &Group);
// Drops the loaded archives.
void ClearIconImages();

// Style not 0: every icon of Lists whose "<name>.svg" is in the archive of
// Group ("default" when empty) takes that SVG; the others keep theirs.
void LoadGroupSvgIcons(const QString &Group, std::initializer_list<TSVGIconImageList *> Lists);
// LoadGroupSvgIcons for the group "default".
void LoadSvgIcons(std::initializer_list<TSVGIconImageList *> Lists);
