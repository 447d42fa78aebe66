// The wizard's own texts, in one place. Page and dialog texts keep their
// mnemonics (&) as the user sees them underlined.
#pragma once

namespace wizard_text {

// Window title: product name, version 3.1 and a trailing blank.
inline constexpr const char* k_title_format = "Quillmoor %d.%d %s";
// title_text passes this number, k_version_minor and an empty string as the format's three
// arguments, in that order, so the format's conversions must stay %d, %d, %s for QString::asprintf
// to read them right.
inline constexpr int k_version_major = 3;
// Every box shown after the window has appeared carries this number too, since box_title puts
// title_text in front of the kind.
inline constexpr int k_version_minor = 1;

// Box titles are the window title followed by these, or these words alone
// before the wizard window has been shown.
inline constexpr const char* k_error = "Error";
// Used by message(); once the shell is initialised its box reads "Quillmoor 3.1" then two blanks
// (the title's trailing one and the one box_title adds) then "Message".
inline constexpr const char* k_message = "Message";
// The question() box's title; question() answers true only for Yes, and its caller picks whether
// No or Yes is the default button.
inline constexpr const char* k_question = "Question";
inline constexpr const char* k_warning = "Warning";

// display_help shows this through error() when help_file names no existing file; the check is made
// before the viewer is asked, so a page that exists but fails to open gives no box.
inline constexpr const char* k_help_missing = "Help file does not exist. Reinstall the program.";
inline constexpr const char* k_confirm_exit = "Are you sure you want to exit the wizard?";

// Header titles and subtitles of the interior pages.
inline constexpr const char* k_step1 = "Step 1 of 4";
// The four "Step n of 4" headers match the four page_id values between k_welcome and k_finish.
inline constexpr const char* k_step1_sub = "MySQL server connection settings";
inline constexpr const char* k_step2 = "Step 2 of 4";
inline constexpr const char* k_step2_sub = "Select databases";
inline constexpr const char* k_step3 = "Step 3 of 4";
inline constexpr const char* k_step3_sub = "Select tables to convert";
inline constexpr const char* k_step4 = "Step 4 of 4";
inline constexpr const char* k_step4_sub = "Converting the database";

// Welcome page.
inline constexpr const char* k_welcome_title = "Welcome to the Database\nConversion Wizard\n";
inline constexpr const char* k_welcome_lines[] = {
    "This wizard helps you convert a MySQL database into",
    "MS Access format. Click 'Next' to continue.",
};
// The ampersand makes A the underlined mnemonic; a second & in the same page would compete for a
// key.
inline constexpr const char* k_about_button = "&About Quillmoor...";

// The About box: its title, then the product with the version as built
// (%1), what it does, and the Qt version it runs on (%2).
inline constexpr const char* k_about_title = "About Quillmoor";
// %1 and %2 are QString::arg placeholders, so they take the version and then the Qt version in
// that order; the blank lines come from the literal "\n\n" pairs.
inline constexpr const char* k_about_text =
    "Quillmoor %1\n\n"
    "Copies a MySQL or MariaDB database into a Microsoft Access database file (.mdb) "
    "in the Access 95/97 or Access 2000 format.\n\n"
    "Qt %2";

// Connection page.
inline constexpr const char* k_conn_intro =
    "Provide the information needed to connect to the MySQL server.";
inline constexpr const char* k_conn_access_group = " Access mode ";
inline constexpr const char* k_conn_local = "&Local";
inline constexpr const char* k_conn_remote = "&Remote";
inline constexpr const char* k_conn_auth_group = " Authorization settings ";
inline constexpr const char* k_conn_user = "&User name:";
inline constexpr const char* k_conn_password = "User pa&ssword:";
inline constexpr const char* k_conn_remote_group = " Remote settings ";
inline constexpr const char* k_conn_host = "H&ost:";
inline constexpr const char* k_conn_host_note = "(a network name or an IP address)";
inline constexpr const char* k_conn_port = "&Port number:";
inline constexpr const char* k_conn_port_note = "(the default MySQL port is 3306)";
inline constexpr const char* k_conn_test = "&Test connection";
inline constexpr const char* k_conn_test_ok = "The connection to the MySQL server succeeded.";
// The single %1 is filled by the caller; this sentence follows k_conn_test_ok when the test
// connection is encrypted, and k_conn_test_clear takes its place otherwise.
inline constexpr const char* k_conn_test_encrypted = "It is encrypted (%1).";
inline constexpr const char* k_conn_test_clear = "It is not encrypted.";
inline constexpr const char* k_conn_tls_group = " Encryption ";
inline constexpr const char* k_conn_tls_mode = "&Encryption:";
// The modes' entries, in the order of sql_ssl_mode, after the first one.
inline constexpr const char* k_conn_tls_from_files =
    "As the MySQL option files say (else preferred)";
// Five entries; entry i here is list position i + 1, so adding or moving one must follow the order
// of sql_ssl_mode or the chosen mode changes.
inline constexpr const char* k_conn_tls_modes[] = {
    "Disabled: never encrypt",
    "Preferred: encrypt when the server offers it",
    "Required: always encrypt, do not check the certificate",
    "Verify CA: encrypt, check the certificate",
    "Verify identity: encrypt, check the certificate and host name",
};
inline constexpr const char* k_conn_tls_ca = "C&A file:";
inline constexpr const char* k_conn_tls_ca_note =
    "(the CA certificate that signed the server's; empty: the system's)";
inline constexpr const char* k_conn_tls_advanced = "Ad&vanced";
inline constexpr const char* k_conn_tls_cert = "Client c&ertificate:";
inline constexpr const char* k_conn_tls_key = "Client &key:";
inline constexpr const char* k_conn_tls_browse = "Browse...";
inline constexpr const char* k_conn_tls_ca_title = "Select the CA certificate";
inline constexpr const char* k_conn_tls_cert_title = "Select the client certificate";
inline constexpr const char* k_conn_tls_key_title = "Select the client certificate's key";
// A file dialog filter: the words before the parentheses are shown, the space-separated patterns
// inside choose the files.
inline constexpr const char* k_conn_tls_filter = "Certificates and keys (*.pem *.crt *.cer *.key)";
inline constexpr const char* k_conn_tls_filter_all = "All files (*)";

// Databases page.
inline constexpr const char* k_db_intro =
    "Choose the source database and the destination file, and how to convert.";
inline constexpr const char* k_db_source = "My&SQL database name:";
inline constexpr const char* k_db_settings_group = " Conversion settings: ";
inline constexpr const char* k_db_format = "Destination &format:";
// Two entries, the two destination formats the About text names (Access 95/97 and Access 2000).
inline constexpr const char* k_db_format_items[] = {"MS Access 95/97", "MS Access 2000"};
inline constexpr const char* k_db_tab_def = "&Convert table definitions only";
inline constexpr const char* k_db_skip_idx = "S&kip converting indexes";
inline constexpr const char* k_db_blob2memo = "Convert BLOB to &Memo";
inline constexpr const char* k_db_make_rel = "Create &relationships from foreign keys";
inline constexpr const char* k_db_dest = "MS &Access destination database name:";
inline constexpr const char* k_db_browse = "Browse...";
inline constexpr const char* k_db_browse_title = "Select destination MS Access database";
inline constexpr const char* k_db_filter_mdb = "MS Access Databases (.mdb) (*.mdb)";
inline constexpr const char* k_db_filter_all = "All Files (*.*) (*)";
inline constexpr const char* k_db_no_source = "Select a MySQL database.";
inline constexpr const char* k_db_no_dest = "Enter the name of the MS Access database.";
// The explicit "\n" breaks the text into two lines in the box, whatever its width.
inline constexpr const char* k_db_exists =
    "The destination database already exists. Select one of the\n"
    "options below. Click 'Help' for more information.";

// Existing-destination dialog.
inline constexpr const char* k_over_modes[] = {
    "&Overwrite the entire database",
    "Overwrite existing &tables only",
    "&Skip existing tables",
    "&Merge",
};
// One sentence per entry of k_over_modes, in the same order; four modes give the range 0 to 3 that
// remembered_existing_mode keeps, so both arrays must grow or shrink together.
inline constexpr const char* k_over_mode_texts[] = {
    "The new database replaces the whole file: every table and object in it is deleted.",
    "The file is kept; each of its tables that has the name of a converted table is deleted and "
    "converted anew.",
    "The file is kept; its tables are left as they are, and only the tables it lacks are added.",
    "The file is kept; the records of each converted table are appended to its table of the same "
    "name, and the tables it lacks are added.",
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
// Asked when the selected list is empty; the wizard goes on only on Yes.
inline constexpr const char* k_tables_none = "There are no tables selected. Continue anyway?";
// Beside a table's name: a view, or the row count of the server's statistics.
inline constexpr const char* k_tables_view = "view";
// %1 is the server's estimate, not a count, hence "about".
inline constexpr const char* k_tables_rows = "about %1 rows";
inline constexpr const char* k_notice_tab_def =
    "Only the table definitions will be converted, without their records (\"Convert table "
    "definitions only\" is checked on the previous page).";
// Shown on the table page when the destination format is the older one; it warns that characters
// outside Western European text are changed on the way.
inline constexpr const char* k_notice_access97 =
    "The destination is an MS Access 95/97 database, which holds Western European text only: "
    "text with other characters will be converted as Windows converts it.";

// Progress page.
inline constexpr const char* k_progress_line1 =
    "The wizard is converting your MySQL database into MS Access format.";
inline constexpr const char* k_progress_line2 = "Please wait until it has finished.";
inline constexpr const char* k_progress_table = "Processing table '%1'";
// Two placeholders, records done and the table's total; k_progress_records_counting has only the
// first one.
inline constexpr const char* k_progress_records = "Records of this table: %1 of %2";
inline constexpr const char* k_progress_records_counting = "Records of this table: %1";
// %1 is the time left for the current table, %2 for the whole run.
inline constexpr const char* k_progress_left =
    "About %1 left for this table, %2 for the whole run.";
inline constexpr const char* k_progress_tables = "Tables:";
// The state of a table in the progress page's list, by its engine state.
inline constexpr const char* k_table_states[] = {"waiting", "converting", "written", "skipped",
                                                 "failed"};

// Finish page.
inline constexpr const char* k_finish_title = "Conversion is Completed";
inline constexpr const char* k_finish_success =
    "The wizard has converted your MySQL database into MS Access format.\n\n"
    "Click 'Finish' to exit the wizard.";
// The finish page lists the errors kept by wizard_shell::append_error, which stops at k_max_errors
// (20), so the list below can be shorter than the number of errors met.
inline constexpr const char* k_finish_failure =
    "The database was converted, but there were errors; they are listed below.\n"
    "Click 'Finish' to exit the wizard.";

// How the conversion ended: the finish page's title and its first sentence.
inline constexpr const char* k_end_completed = "Conversion completed";
inline constexpr const char* k_end_completed_errors = "Conversion completed with errors";
inline constexpr const char* k_end_cancelled = "Conversion cancelled";
inline constexpr const char* k_end_aborted = "Conversion aborted";
inline constexpr const char* k_end_failed = "Conversion stopped by an error";
inline constexpr const char* k_end_nothing = "Nothing to convert";
inline constexpr const char* k_end_cancelled_text =
    "You cancelled the conversion before it finished.";
// %1 is the destination; this takes the place of k_end_cancelled_text when the stop came after the
// file was complete.
inline constexpr const char* k_end_too_late_text =
    "The conversion had already finished and written %1 before it could be stopped: the file "
    "is complete.";
inline constexpr const char* k_end_aborted_text =
    "You chose Abort at an error, so the conversion was stopped.";
inline constexpr const char* k_end_failed_text =
    "An error stopped the conversion before it finished.";
inline constexpr const char* k_end_all_kept =
    "Every chosen table already exists in the destination and was skipped.";
inline constexpr const char* k_end_no_tables = "No table was chosen.";
// %1 is the destination's name, which a cancelled or empty run did not touch.
inline constexpr const char* k_end_left_as_it_was = "The destination %1 was left as it was.";
inline constexpr const char* k_end_no_file = "No file was created: %1 does not exist.";
// The figures of the run.
inline constexpr const char* k_sum_file = "File: %1 (%2)";
inline constexpr const char* k_sum_no_file = "File: %1 (not written)";
inline constexpr const char* k_sum_not_kept = "Converted before the stop, and not kept:";
// Three placeholders filled in order: written, skipped, failed tables.
inline constexpr const char* k_sum_tables = "Tables: %1 written, %2 skipped, %3 failed";
inline constexpr const char* k_sum_records = "Records: %1 written, %2 failed";
inline constexpr const char* k_sum_time = "Time taken: %1";
inline constexpr const char* k_open_folder = "&Open folder";
inline constexpr const char* k_copy_errors = "&Copy errors";
inline constexpr const char* k_save_errors = "&Save errors...";
inline constexpr const char* k_save_errors_title = "Save the list of errors";
inline constexpr const char* k_save_errors_filter = "Text files (*.txt)";
inline constexpr const char* k_save_errors_failed = "The list of errors could not be saved in %1.";

// Error dialogs.
inline constexpr const char* k_continue = "Continue";
inline constexpr const char* k_abort = "Abort";
// The checkbox of an error dialog; its D mnemonic must not clash with the dialog's buttons.
inline constexpr const char* k_dont_show = "&Do not show this dialog box again";
inline constexpr const char* k_send_bug = "Send bug";
inline constexpr const char* k_ok = "OK";
inline constexpr const char* k_copy = "Copy to clipboard";
// Ends with a blank so that text appended after it stays one word apart.
inline constexpr const char* k_bug_subject = "Bug report on ";

// Wizard buttons.
inline constexpr const char* k_back = "< &Back";
// Used for both the Next and the Commit button, so a committing page looks like every other step.
inline constexpr const char* k_next = "&Next >";
inline constexpr const char* k_finish = "Finish";
inline constexpr const char* k_cancel = "Cancel";
inline constexpr const char* k_help = "Help";

}  // namespace wizard_text

// Help topics.
enum : int {
  // help_file maps this topic to index.html and any other to its decimal number, so k_help_tables
  // opens "<help dir>/1015.html"; display_help opens this one when no topic is given.
  k_help_default = 0,  // the help's front page
  // on_help_requested calls a page's help only when its topic is 0 or more, so every topic here
  // must stay non-negative; a negative topic turns Help off for that page.
  k_help_connection = 1010,
  k_help_welcome = 1011,
  // The topic of the destination-exists question, whose text tells the user to click Help.
  k_help_existing = 1012,  // the existing-destination question
  k_help_databases = 1013,
  k_help_auth = 1014,  // authentication protocol troubleshooting
  k_help_tables = 1015,
};
