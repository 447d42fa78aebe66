// The wizard's own texts, in one place. Page and dialog texts keep their
// mnemonics (&) as the user sees them underlined.
#pragma once

namespace wizard_text {

// Window title: product name, version 3.1 and a trailing blank.
inline constexpr const char* k_title_format = "Quillmoor %d.%d %s";
inline constexpr int k_version_major = 3;
inline constexpr int k_version_minor = 1;

// Box titles are the window title followed by these, or these words alone
// before the wizard window has been shown.
inline constexpr const char* k_error = "Error";
inline constexpr const char* k_message = "Message";
inline constexpr const char* k_question = "Question";
inline constexpr const char* k_warning = "Warning";

inline constexpr const char* k_help_missing = "Help file does not exist. Reinstall the program.";
inline constexpr const char* k_confirm_exit = "Are you sure you want to exit the wizard?";

// Header titles and subtitles of the interior pages.
inline constexpr const char* k_step1 = "Step 1 of 4";
inline constexpr const char* k_step1_sub = "MySQL server connection settings";
inline constexpr const char* k_step2 = "Step 2 of 4";
inline constexpr const char* k_step2_sub = "Select databases";
inline constexpr const char* k_step3 = "Step 3 of 4";
inline constexpr const char* k_step3_sub = "Select tables to convert";
inline constexpr const char* k_step4 = "Step 4 of 4";
inline constexpr const char* k_step4_sub = "Database converting is in progress";

// Welcome page.
inline constexpr const char* k_welcome_title = "Welcome to the Database\nConversion Wizard\n";
inline constexpr const char* k_welcome_lines[] = {
    "This wizard helps you convert MySQL database into",
    "MS Access format. Click 'Next' to continue.",
    "WARNING: conversion productivity strongly depends",
    "on amount of available memory. It is recommended that",
    "you exit all programs before continue with the wizard.",
};

// Connection page.
inline constexpr const char* k_conn_intro =
    "Provide necessary information to establish connection with MySQL server.";
inline constexpr const char* k_conn_access_group = " Access mode ";
inline constexpr const char* k_conn_local = "&Local";
inline constexpr const char* k_conn_remote = "&Remote";
inline constexpr const char* k_conn_auth_group = " Authorization settings ";
inline constexpr const char* k_conn_user = "&User name:";
inline constexpr const char* k_conn_password = "User pa&ssword:";
inline constexpr const char* k_conn_remote_group = " Remote settings ";
inline constexpr const char* k_conn_host = "H&ost:";
inline constexpr const char* k_conn_host_note = "(it could be network name or IP address)";
inline constexpr const char* k_conn_port = "&Port number:";
inline constexpr const char* k_conn_port_note = "(default MySQL port is 3306)";

// Databases page.
inline constexpr const char* k_db_intro =
    "Enter source and destination database names. Customize the conversion process.";
inline constexpr const char* k_db_source = "My&SQL database name:";
inline constexpr const char* k_db_settings_group = " Conversion settings: ";
inline constexpr const char* k_db_format = "Destination &format:";
inline constexpr const char* k_db_format_items[] = {"MS Access 95/97", "MS Access 2000"};
inline constexpr const char* k_db_tab_def = "&Convert table definitions only";
inline constexpr const char* k_db_skip_idx = "S&kip converting indexes";
inline constexpr const char* k_db_blob2memo = "Convert BLOB to &Memo";
inline constexpr const char* k_db_dest = "MS &Access destination database name:";
inline constexpr const char* k_db_browse = "Browse...";
inline constexpr const char* k_db_browse_title = "Select destination MS Access database";
inline constexpr const char* k_db_filter_mdb = "MS Access Databases (.mdb) (*.mdb)";
inline constexpr const char* k_db_filter_all = "All Files (*.*) (*)";
inline constexpr const char* k_db_no_source = "You should select MySQL database";
inline constexpr const char* k_db_no_dest = "You should enter MS Access database name";
inline constexpr const char* k_db_exists =
    "The destination database already exists. Select one of the\n"
    "options below. Click 'Help' button for more information.";

// Existing-destination dialog.
inline constexpr const char* k_over_modes[] = {
    "&Overwrite the entire database",
    "Overwrite existing &tables only",
    "&Skip existing tables",
    "&Merge",
};

// Table page.
inline constexpr const char* k_tables_intro =
    "Select MySQL tables to convert into MS Access format.";
inline constexpr const char* k_tables_available = "&Available tables:";
inline constexpr const char* k_tables_selected = "&Selected tables:";
inline constexpr const char* k_tables_add = "A&dd >";
inline constexpr const char* k_tables_add_all = "Add a&ll >";
inline constexpr const char* k_tables_remove = "< &Remove";
inline constexpr const char* k_tables_remove_all = "< Re&move all";
inline constexpr const char* k_tables_none = "There are no tables selected. Continue anyway?";

// Progress page.
inline constexpr const char* k_progress_line1 =
    "Database converting is in progress. Please wait until the wizard completes";
inline constexpr const char* k_progress_line2 =
    "converting your MySQL database into MS Access format.";
inline constexpr const char* k_progress_table = "Processing table '%1'";

// Finish page.
inline constexpr const char* k_finish_title = "Conversion is Completed";
inline constexpr const char* k_finish_success =
    "Wizard has converted your MySQL database into\nMS Access format successfully.\n\n"
    "Click 'Finish' to exit the wizard.";
inline constexpr const char* k_finish_failure =
    "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.";

// Error dialogs.
inline constexpr const char* k_continue = "Continue";
inline constexpr const char* k_abort = "Abort";
inline constexpr const char* k_dont_show = "&Do not show this dialog box again";
inline constexpr const char* k_send_bug = "Send bug";
inline constexpr const char* k_ok = "OK";
inline constexpr const char* k_copy = "Copy to clipboard";
inline constexpr const char* k_bug_subject = "Bug report on ";

// Wizard buttons.
inline constexpr const char* k_back = "< &Back";
inline constexpr const char* k_next = "&Next >";
inline constexpr const char* k_finish = "Finish";
inline constexpr const char* k_cancel = "Cancel";
inline constexpr const char* k_help = "Help";

}  // namespace wizard_text

// Help topics.
enum : int {
  k_help_default = 0,  // the help's front page
  k_help_connection = 1010,
  k_help_welcome = 1011,
  k_help_existing = 1012,  // the existing-destination question
  k_help_databases = 1013,
  k_help_auth = 1014,  // authentication protocol troubleshooting
  k_help_tables = 1015,
};
