# The Debian package of the desktop program (cpack -G DEB, or scripts/package):
# varnolol_<version>_<arch>.deb with the program under /usr/bin and the desktop
# entry and icons under /usr/share.

# The Debian 12 packages the program needs at run time, the one list of them:
# the libraries it links, and the GStreamer plugins the web view plays its
# speech with (WAV and MP3).
set(VARNOLOL_DEB_DEPENDS
  libc6 libstdc++6 libgcc-s1
  libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0
  libsecret-1-0 libayatana-appindicator3-1
  libcurl4 libssl3 libicu72 libbrotli1
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav)
# The user's service keys are kept by a Secret Service provider; what GTK
# draws for the page (opened lists, tooltips) needs a Hangul face.
set(VARNOLOL_DEB_RECOMMENDS gnome-keyring "fonts-noto-cjk | fonts-nanum")
# GNOME shows no tray icon without this extension; without a tray closing the
# window quits the program.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnome-shell-extension-appindicator)

string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${VARNOLOL_DEB_DEPENDS}")
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS "${VARNOLOL_DEB_RECOMMENDS}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolol)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "varno.lol")
set(CPACK_PACKAGE_CONTACT "바노롤 <support@varno.lol>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "League of Legends companion with spoken game briefings")
set(CPACK_PACKAGE_DESCRIPTION
  "바노롤 runs beside the League client: when a game starts it gathers the ten
players, looks up their ranked history, estimates each team's chances, asks an
AI service for a short spoken briefing, and raises written and spoken alerts
during the game.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://varno.lol")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
