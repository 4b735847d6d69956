/* Tar archives compressed by vornic, through libarchive's program filters: libarchive runs the
 * vornic command as a pipe, so no plugin is needed.
 *   vornic_tar c ARCHIVE FILE...   writes FILEs into ARCHIVE, in 8V if its name ends in .8v,
 *                                  else in 6V
 *   vornic_tar t ARCHIVE           lists the members: size and name
 *   vornic_tar x ARCHIVE           extracts the members into the current folder
 * Reading takes either format: libarchive picks the filter whose magic the data starts with.
 * vornic must be on PATH. */
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static int fail(struct archive* a, const char* what) {
    fprintf(stderr, "vornic_tar: %s: %s\n", what, archive_error_string(a));
    return 1;
}

static int ends_with(const char* s, const char* suffix) {
    const size_t n = strlen(s), k = strlen(suffix);
    return n >= k && strcmp(s + n - k, suffix) == 0;
}

static int create(const char* path, char** files, int count) {
    struct archive* a = archive_write_new();
    /* The filter reads the tar stream on its standard input and writes the archive. */
    const char* command = ends_with(path, ".8v") ? "vornic -8" : "vornic -6";
    int status = 0;
    if (archive_write_add_filter_program(a, command) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
        archive_write_open_filename(a, path) != ARCHIVE_OK) {
        status = fail(a, path);
    }
    for (int i = 0; status == 0 && i < count; ++i) {
        struct stat st;
        FILE* f = fopen(files[i], "rb");
        if (f == NULL || stat(files[i], &st) != 0 || !S_ISREG(st.st_mode)) {
            fprintf(stderr, "vornic_tar: %s: not a readable file\n", files[i]);
            if (f != NULL) fclose(f);
            status = 1;
            break;
        }
        struct archive_entry* e = archive_entry_new();
        archive_entry_copy_stat(e, &st);
        archive_entry_set_pathname(e, files[i]);
        if (archive_write_header(a, e) != ARCHIVE_OK) status = fail(a, files[i]);
        char buf[16384];
        size_t n;
        while (status == 0 && (n = fread(buf, 1, sizeof buf, f)) > 0) {
            if (archive_write_data(a, buf, n) != (la_ssize_t)n) status = fail(a, files[i]);
        }
        if (ferror(f)) status = 1;
        fclose(f);
        archive_entry_free(e);
    }
    /* Closing waits for the filter program, and fails if it failed. */
    if (archive_write_close(a) != ARCHIVE_OK && status == 0) status = fail(a, path);
    archive_write_free(a);
    return status;
}

static int read_archive(const char* path, int extract) {
    struct archive* a = archive_read_new();
    archive_read_support_format_tar(a);
    /* One program filter per format, chosen by the two bytes of its magic. */
    archive_read_support_filter_program_signature(a, "vornic -dc", "6V", 2);
    archive_read_support_filter_program_signature(a, "vornic -dc", "8V", 2);
    struct archive* disk = archive_write_disk_new();
    archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                             ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    int status = 0;
    if (archive_read_open_filename(a, path, 65536) != ARCHIVE_OK) status = fail(a, path);
    struct archive_entry* e;
    int r;
    while (status == 0 && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        if (!extract) {
            printf("%10lld %s\n", (long long)archive_entry_size(e), archive_entry_pathname(e));
        } else if (archive_read_extract2(a, e, disk) != ARCHIVE_OK) {
            status = fail(a, archive_entry_pathname(e));
        }
    }
    if (status == 0 && r != ARCHIVE_EOF) status = fail(a, path);
    if (archive_read_close(a) != ARCHIVE_OK && status == 0) status = fail(a, path);
    archive_read_free(a);
    archive_write_free(disk);
    return status;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "c") == 0) return create(argv[2], argv + 3, argc - 3);
    if (argc == 3 && strcmp(argv[1], "t") == 0) return read_archive(argv[2], 0);
    if (argc == 3 && strcmp(argv[1], "x") == 0) return read_archive(argv[2], 1);
    fprintf(stderr, "usage: vornic_tar c ARCHIVE FILE... | t ARCHIVE | x ARCHIVE\n");
    return 2;
}
