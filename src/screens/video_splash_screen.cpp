/*
 * Shows a black screen with a busy bar while a local video loads, then plays the video. It leaves
 * for the main screen or the sign-in screen through the navigator. Two things end the splash: the
 * fallback timer started in the constructor, and a video failure before playback starts. Both go
 * through _navigateToNextScreen, whose flags let only the first call navigate. A failure after
 * playback has begun is ignored, and the timer ends the splash.
 */
#include "screens/video_splash_screen.h"

#include "app/navigator.h"
#include "platform/app_paths.h"
#include "services/debug_service.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

// An empty videoPath falls back to the bundled asset path.
VideoSplashScreen::VideoSplashScreen(bool isLoggedIn, ScreenFactory makeMain, ScreenFactory makeLogin,
                                     QString videoPath, int fallbackMs, QWidget *parent)
    : Screen(parent)
    , _isLoggedIn(isLoggedIn)
    , _makeMain(std::move(makeMain))
    , _makeLogin(std::move(makeLogin))
    , _videoPath(videoPath.isEmpty() ? AppPaths::assetPath(kVideoAsset) : videoPath)
    , _fallbackTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("videoSplashScreen"));
    // autoFillBackground makes the black Window colour actually paint behind the video.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("splashProgress"));
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(48, 6);
    _spinner->setStyleSheet(QStringLiteral("QProgressBar { background: #333; border: none; }"
                                           " QProgressBar::chunk { background: white; }"));
    _videoWidget = new QVideoWidget(this);
    _videoWidget->setObjectName(QStringLiteral("splashVideo"));
    _videoWidget->setAspectRatioMode(Qt::KeepAspectRatio);
    _videoWidget->hide();
    layout->addStretch(1);
    layout->addWidget(_spinner, 0, Qt::AlignCenter);
    layout->addWidget(_videoWidget, 10);
    layout->addStretch(1);

    _fallbackTimer->setSingleShot(true);
    connect(_fallbackTimer, &QTimer::timeout, this, &VideoSplashScreen::_navigateToNextScreen);
    // The timer counts from construction, so loading time is part of fallbackMs, not added to it.
    _fallbackTimer->start(fallbackMs);

    // Start the video once the constructor has returned, so a failure that
    // is reported at once still finds the screen on the navigator.
    QTimer::singleShot(0, this, &VideoSplashScreen::_initializeVideo);
}

// Stops both so that no timeout and no playback continue while the screen is torn down.
VideoSplashScreen::~VideoSplashScreen()
{
    _fallbackTimer->stop();
    if (_player)
        _player->stop();
}

void VideoSplashScreen::_initializeVideo()
{
    if (_player && _videoReady) {
        _player->deleteLater();
        _player = nullptr;
    }
    // A missing file fails straight away and navigates without waiting for the timer.
    if (_videoPath.isEmpty() || !QFileInfo(_videoPath).isFile()) {
        onVideoFailed(QStringLiteral("asset not found"));
        return;
    }
    _player = new QMediaPlayer(this);
    _player->setVideoOutput(_videoWidget);
    // Player errors and InvalidMedia both end in onVideoFailed, which ignores them once the video
    // has started.
    connect(_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &message) { onVideoFailed(message); });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) {
            onVideoFailed(_player->errorString());
        } else if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) && !_videoReady) {
            _videoReady = true;
            _spinner->hide();
            _videoWidget->show();
            _player->play();
        } else if (status == QMediaPlayer::EndOfMedia) {
            _checkVideoEnd();
        }
    });
    _player->setSource(QUrl::fromLocalFile(_videoPath));
}

void VideoSplashScreen::_checkVideoEnd()
{
    // The splash keeps its full length; the last frame stays until the timer fires.
}

void VideoSplashScreen::onVideoFailed(const QString &error)
{
    // Once the video is playing, errors are dropped so the splash is not cut short.
    if (_videoReady)
        return;
    DebugService::log(QStringLiteral("SPLASH"),
                      QStringLiteral("Video Error (") + kVideoAsset + QStringLiteral("): ") + error);
    _navigateToNextScreen();
}

void VideoSplashScreen::_navigateToNextScreen()
{
    // Does nothing if it has already navigated, or if the screen is not mounted or has no
    // navigator. _hasNavigated is set only after a navigator is found, so an early call leaves the
    // timer free to try again.
    if (_hasNavigated || !isMounted())
        return;
    Navigator *nav = navigator();
    if (!nav)
        return;
    _hasNavigated = true;
    ++_navigationCount;
    // The timer and player are stopped so neither fires into the screen being replaced.
    _fallbackTimer->stop();
    if (_player)
        _player->stop();
    // The factory runs only now, so only the chosen next screen is ever built.
    nav->replace(_isLoggedIn ? _makeMain() : _makeLogin());
}
