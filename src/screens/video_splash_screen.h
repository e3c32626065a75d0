#pragma once

#include "app/screen.h"

#include <functional>

class QMediaPlayer;
class QVideoWidget;
class QTimer;
class QProgressBar;

// Plays the logo animation, then opens the main window (signed in) or the
// sign-in screen. Leaves after 6 seconds, or at once when the video cannot
// be played; it navigates exactly once.
class VideoSplashScreen : public Screen
{
    Q_OBJECT
public:
    static constexpr int kFallbackMs = 6000;
    static inline const QString kVideoAsset = QStringLiteral("assets/videos/BoothmarkLogo.mp4");

    using ScreenFactory = std::function<Screen *()>;

    // `makeMain` and `makeLogin` build the next screen; `videoPath` overrides
    // the asset (tests); `fallbackMs` overrides the 6 seconds (tests).
    VideoSplashScreen(bool isLoggedIn, ScreenFactory makeMain, ScreenFactory makeLogin,
                      QString videoPath = QString(), int fallbackMs = kFallbackMs, QWidget *parent = nullptr);
    ~VideoSplashScreen() override;

    bool isLoggedIn() const { return _isLoggedIn; }
    bool videoReady() const { return _videoReady; }
    bool hasNavigated() const { return _hasNavigated; }
    int navigationCount() const { return _navigationCount; }

    void _navigateToNextScreen();

private:
    void _initializeVideo();
    void _checkVideoEnd();
    void onVideoFailed(const QString &error);

    bool _isLoggedIn;
    ScreenFactory _makeMain;
    ScreenFactory _makeLogin;
    QString _videoPath;
    QMediaPlayer *_player = nullptr;
    QVideoWidget *_videoWidget = nullptr;
    QProgressBar *_spinner = nullptr;
    QTimer *_fallbackTimer;
    bool _videoReady = false;
    bool _hasNavigated = false;
    int _navigationCount = 0;
};
