// A Qt style plugin ("markstyle") as another user would plant it: once Qt loads it, it leaves
// the mark of marker_module.c, which is built into it.
#include <QStylePlugin>

class MarkerStyle : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "marker_style.json")
  public:
    QStyle *create(const QString &) override { return nullptr; }
};

#include "marker_style.moc"
