#include "ui/desktop_files.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "base/instance_handover.h"
#include "base/path_util.h"
#include "base/text_case.h"
#include "ui/file_drop.h"
#include "ui/list_tasks.h"
#include "ui/main_window.h"

namespace rk {

namespace {

// How often a wait for a modal window to close looks again, in milliseconds.
constexpr int kModalPollInterval = 200;
// The largest message taken from a later start, in bytes.
constexpr size_t kLargestMessage = 64u << 20;

bool IsListFile(const std::string& path) {
  const std::string extension = ToLower(ExtensionOf(path));
  return (extension == "txt" || extension == "lst") && KindOf(path) == PathKind::kFile;
}

void AddNow(MainWindow& window, const QStringList& paths) {
  // Runs of files and folders go in as one drop (one result count); each list is its own import.
  QStringList run;
  for (const QString& path : paths) {
    const std::string name = path.toStdString();
    if (!IsListFile(name)) {
      run.append(path);
      continue;
    }
    AddDroppedPaths(window.files(), run);
    run.clear();
    ImportListFile(window.files(), name);
  }
  AddDroppedPaths(window.files(), run);
}

}  // namespace

void AddDesktopPaths(MainWindow& window, const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (QApplication::activeModalWidget() != nullptr) {
    QPointer<MainWindow> alive(&window);
    QTimer::singleShot(kModalPollInterval, &window, [alive, paths] {
      if (alive) AddDesktopPaths(*alive, paths);
    });
    return;
  }
  AddNow(window, paths);
}

void BringToFront(QWidget& window) {
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

bool ListenForLaterStarts(MainWindow& window, const std::string& socketPath) {
  if (socketPath.empty()) return false;
  const QString name = QString::fromStdString(socketPath);
  auto* server = new QLocalServer(&window);
  // Only this user may hand paths over.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name);
  if (!server->listen(name)) {
    delete server;
    return false;
  }
  QObject::connect(server, &QLocalServer::newConnection, &window, [server, &window] {
    while (QLocalSocket* client = server->nextPendingConnection()) {
      auto received = std::make_shared<std::string>();
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, &window, [client, received, &window] {
        const QByteArray bytes = client->readAll();
        received->append(bytes.constData(), static_cast<size_t>(bytes.size()));
        const auto paths = ReadInstanceMessage(*received);
        if (!paths) {
          // Far more than any list of paths: not a later start of ours.
          if (received->size() > kLargestMessage) client->abort();
          return;
        }
        client->write(&kInstanceAnswer, 1);
        client->flush();
        client->disconnectFromServer();
        QStringList list;
        for (const std::string& path : *paths) list.append(QString::fromStdString(path));
        BringToFront(window);
        // After this handler returns: an import runs its own event loop.
        QTimer::singleShot(0, &window, [&window, list] { AddDesktopPaths(window, list); });
      });
    }
  });
  return true;
}

}  // namespace rk
