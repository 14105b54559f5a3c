/* A sound card's mixer for tests: an ALSA control plug-in with one stereo
 * "Master Playback Volume" control from 0 to 255, kept in a text file (the
 * two levels, "left right") so that a test sees what the engine set and the
 * engine sees what a test set. No real device is touched.
 *
 *     ctl_type.wmtestmixer { lib "<folder>/testmixer.so" }
 *     ctl.default { type wmtestmixer file "<path of the levels>" }
 *
 * A missing file holds both levels at 255. */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* LEVEL_MAX is both the top of the range the control reports and the level assumed without a file.
   CHANNELS sizes the arrays and the reported count, but the file code names indexes 0 and 1
   directly, so a change here needs one there too. */
enum { LEVEL_MAX = 255, CHANNELS = 2 };
static const char control_name[] = "Master Playback Volume";

/* The callbacks are handed only ext, and its private_data leads back to this struct. file is the
   mixer's own copy of the path, released in mixer_close. */
typedef struct {
    snd_ctl_ext_t ext;
    char* file;
} test_mixer;

static void read_levels(const test_mixer* m, long* levels) {
    /* The defaults go in first, and the numbers are read into locals, so a text such as "12 x"
       leaves both levels at 255 instead of changing just one. */
    levels[0] = levels[1] = LEVEL_MAX;
    FILE* f = fopen(m->file, "r");
    if (!f) return;
    long left, right;
    if (fscanf(f, "%ld %ld", &left, &right) == 2) {
        levels[0] = left;
        levels[1] = right;
    }
    fclose(f);
}

static int write_levels(const test_mixer* m, const long* levels) {
    FILE* f = fopen(m->file, "w");
    if (!f) return -EIO;
    fprintf(f, "%ld %ld\n", levels[0], levels[1]);
    /* Output is buffered, so a failed write may first show when the file is closed; that is why
       the result of fclose decides. */
    return fclose(f) == 0 ? 0 : -EIO;
}

/* ext lies inside the block freed here, so nothing may use it after this call. */
static void mixer_close(snd_ctl_ext_t* ext) {
    test_mixer* m = ext->private_data;
    free(m->file);
    free(m);
}

static int elem_count(snd_ctl_ext_t* ext) {
    (void)ext;
    return 1;
}

static int elem_list(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
    (void)ext;
    if (offset != 0) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, control_name);
    return 0;
}

static snd_ctl_ext_key_t find_elem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
    (void)ext;
    /* The single control has key 0, the one key get_attribute accepts. */
    return strcmp(snd_ctl_elem_id_get_name(id), control_name) == 0 ? 0 : SND_CTL_EXT_KEY_NOT_FOUND;
}

static int get_attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                         unsigned int* count) {
    (void)ext;
    if (key != 0) return -EINVAL;
    *type = SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = CHANNELS;
    return 0;
}

static int get_integer_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
    (void)ext;
    (void)key;
    *imin = 0;
    *imax = LEVEL_MAX;
    *istep = 1;
    return 0;
}

static int read_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    (void)key;
    /* value needs room for two longs, which the count given by get_attribute promises. */
    read_levels(ext->private_data, value);
    return 0;
}

static int write_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    (void)key;
    long now[CHANNELS];
    /* The old levels must be read before the write replaces them. They decide the result: 1 for a
       change, 0 for none, so writing "255 100" over "255 255" gives 1. */
    read_levels(ext->private_data, now);
    int err = write_levels(ext->private_data, value);
    if (err < 0) return err;
    return now[0] != value[0] || now[1] != value[1];
}

static int read_event(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* event_mask) {
    (void)ext;
    (void)id;
    (void)event_mask;
    /* There is never an event to report, so a level that a test puts in the file is noticed at the
       next read. */
    return -EAGAIN;
}

static const snd_ctl_ext_callback_t callbacks = {
    .close = mixer_close,
    .elem_count = elem_count,
    .elem_list = elem_list,
    .find_elem = find_elem,
    .get_attribute = get_attribute,
    .get_integer_info = get_integer_info,
    .read_integer = read_integer,
    .write_integer = write_integer,
    .read_event = read_event,
};

SND_CTL_PLUGIN_DEFINE_FUNC(wmtestmixer) {
    (void)root;
    const char* file = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0) continue;
        /* A "file" entry that is not a string falls through to the error below, like an unknown
           field. */
        if (strcmp(id, "file") == 0 && snd_config_get_string(n, &file) >= 0) continue;
        SNDERR("unknown field %s", id);
        return -EINVAL;
    }
    if (!file) {
        SNDERR("no file for the levels");
        return -EINVAL;
    }
    test_mixer* m = calloc(1, sizeof *m);
    if (!m) return -ENOMEM;
    /* The string found above belongs to the configuration tree, so the mixer keeps a copy. */
    m->file = strdup(file);
    if (!m->file) {
        free(m);
        return -ENOMEM;
    }
    m->ext.version = SND_CTL_EXT_VERSION;
    m->ext.card_idx = 0;
    strcpy(m->ext.id, "wmtest");
    strcpy(m->ext.driver, "wmtest");
    strcpy(m->ext.name, "Test mixer");
    strcpy(m->ext.longname, "Test mixer");
    strcpy(m->ext.mixername, "Test mixer");
    /* No descriptor can be polled, in keeping with read_event. */
    m->ext.poll_fd = -1;
    m->ext.callback = &callbacks;
    m->ext.private_data = m;
    /* Until this succeeds the memory is this function's to free; afterwards mixer_close frees it. */
    int err = snd_ctl_ext_create(&m->ext, name, mode);
    if (err < 0) {
        free(m->file);
        free(m);
        return err;
    }
    *handlep = m->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(wmtestmixer);
