#pragma once

#include <QString>
#include <QStringList>

class DataFolderLock;

// The program's start, step by step, in the order run() takes them. Each
// step is callable on its own, so tests can take the start apart.
namespace Startup {

// The macOS system fonts under the names the toolkit finds.
void substitute_fonts();
// Organisation, its domain, the application name and the desktop's name of
// the program; before any per-user location is looked up.
void set_identity();
// The image-format plugins in "plugins" beside the executable, and in the
// plugin folder of an installed program (quorvane/plugins in the library
// folder beside bin/).
void add_plugin_folder();
// The plugin folder first, then the worker threads and the load of the
// image plugins, which then finds the plugins shipped beside the program
// and loads them ahead of the first read.
void prepare_image_work();
// The per-user data folder, or the current folder when any argument is
// exactly "-cwd".
QString data_folder_for(const QStringList& arguments);
// Sets DATA_FOLDER and SESSION_FILENAME and creates the folder; a folder
// that cannot be made is reported and the start goes on. False then.
bool prepare_data_folder(const QStringList& arguments);
// The paths of a start's command line, as this program lists them and as
// the program running on the data folder is to take them: every argument
// after the program's own path but the options "-cwd" and "-clean_dots",
// absolute against the folder current.
QStringList handed_paths(const QStringList& arguments, const QString& current);
// A start that finds a lock file it cannot use where the data folder's
// lock file belongs: says so, naming the file; the start then ends. The log
// window does not exist yet.
void report_unusable_lock(const DataFolderLock& lock);
// A start on a data folder that a running program holds: hands that
// program this start's paths, or, when it cannot be reached, says so. True
// when the holder went without an answer: the start begins again.
bool hand_over(DataFolderLock& lock, const QStringList& arguments);
// The log window, with the start-up line.
void start_log();
// A warning in the log when the program holding the folder cannot take the
// paths of later starts.
void report_hand_over_failure(const DataFolderLock& lock);
// Defaults, then settings.ini of the data folder over them.
void load_settings();
// What the engine needs of the application: the export writer and the
// wait cursor of long saves.
void install_services();
// The usability tips while confirm_hints is 0; then confirm_hints is 1 (in
// memory, saved with the next save of the settings).
void show_hints_once();
// After the event loop: lets background work finish before the program's
// objects go.
void finish();

// The whole life of the program; the result is the process's exit code.
int run(int argc, char** argv);

} // namespace Startup

// Shows the start-up splash for at most eight pauses of 100 ms, less when
// the user clicks it away.
void show_splash();
// Blocks the calling thread for ms milliseconds.
void wait_ms(int ms);
