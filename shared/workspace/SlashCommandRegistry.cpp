/*
 * Turns a slash command at the start of a chat message into an instruction block for the agent,
 * and turns such a prompt back into the short form. One constant table feeds everything: all()
 * converts it to definitions, visibleCommands() filters those, and mentionItems() makes picker
 * items from the filtered list, each list being built on first use and then kept. expand() and
 * registeredCommandPrefix() cut off the first token and look it up through definition().
 * stripSystemInstruction() works the other way, recognising a command by the exact text of its
 * instruction.
 */
#include "shared/workspace/SlashCommandRegistry.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// expand() writes these tags and stripSystemInstruction() searches for them. Changing either one
// means that prompts made with the old tags are no longer turned back.
const QString kOpenTag = QStringLiteral("<system_instruction>");
const QString kCloseTag = QStringLiteral("</system_instruction>");

// One row of the command table, held as pointers to string literals. The texts contain characters
// outside ASCII, such as em dashes, so they are read as UTF-8 when converted.
struct Entry {
    // Must begin with "/" and be lower case without whitespace, because definition() compares it
    // with trimmed, lower-cased text. A row spelled "/Clip" could not be found by typing.
    const char *command;
    // Does not travel in the definition that all() builds; iconName() fetches it from the table by
    // command.
    const char *icon;
    const char *blurb;
    // Also the key by which stripSystemInstruction() finds the command, so it must be unique in
    // the table and must not contain a line starting with the closing tag. After an edit here, a
    // prompt that holds the earlier wording no longer matches and is not turned back.
    const char *instruction;
};

// One paragraph each; the dashes are em dashes.
const Entry kEntries[] = {
    {"/clip", "scissors", "Clip high-key moments from a longer video",
     "Please fully load the long-video clipping skill. Identify and clip out the highest-signal moments from the "
     "referenced longer video — emotional peaks, punchlines, key insights, visually striking beats. Produce tight, "
     "self-contained clips suitable for short-form social. Keep each clip's in/out points clean on sentence or shot "
     "boundaries. Prefer fewer, stronger clips over many mediocre ones."},
    {"/assemble", "square.stack.3d.up.fill", "Assemble multiple clips into a video",
     "Assemble the provided clips into a single cohesive video. Decide an order that flows well, trim redundancy at "
     "the seams, and align cuts on beats or natural pauses where possible. Preserve the creative intent of each clip; "
     "don't reinterpret content — just stitch it together with clean transitions."},
    {"/copy", "doc.on.doc.fill", "Reference an existing video as a template to copy from",
     "Use the referenced existing video as a template to copy from. Study its pacing, structure, edit pattern, shot "
     "rhythm, captions, text, and overall creative approach, then make my timeline draft follow that template as "
     "closely as the provided assets and brief allow. Treat the reference as a style/template guide rather than "
     "source material to reuse directly unless I explicitly ask for that."},
    {"/scrape", "globe", "Turn a website into a video",
     "Go crawl the referenced website, download valid asset types (.png, .jpg, .jpeg, .mp4, .mov, and similar), and "
     "scrape the website copy. Avoid .svg files since they are not currently supported as assets in Quorvel. Then "
     "turn those assets and that copy into a video with kinetic typography overlays, making one video per caption "
     "based on the copy and whatever assets you found. If you only found images, consider using generative AI to "
     "elevate them into relevant video. You should definitely consider using generative AI to produce thematic "
     "B-roll too. Finally, tastefully include any relevant logos you find."},
    {"/pdf2video", "doc.text.fill", "Turn a PDF into a detailed explainer video",
     "Create a 60-second detailed explainer video based on the referenced PDF and any provided supplemental media. "
     "The video should be accessible to a general audience, engaging from the first second, visually polished, and "
     "faithful to the source document at every step. Before planning any visuals, identify the document's central "
     "idea, its key claims, the evidence it relies on, and its most important visuals. Explain what the document "
     "is about, how its argument, process, or system works, what evidence it uses, and why it matters; do not add "
     "claims, numbers, or conclusions that the document does not support. Extract and use the PDF's key visuals — "
     "figures, charts, tables, diagrams, screenshots, photos, and notable page sections — as real content that "
     "carries the explanation, rather than treating the PDF as background footage or filler. Give the most "
     "important visuals a spotlight-and-popout treatment: first show the whole page in context so the viewer knows "
     "where the detail comes from, draw a clean bounding box around the region, dim the surroundings, detach and "
     "enlarge the boxed region, move it to a clear area of the frame, and add arrows, highlights, labels, "
     "counters, or motion overlays where they help; do not rely only on simple zooms or Ken Burns motion. Use "
     "motion to explain, not merely to decorate: panels separating, curves tracing, parts of a diagram moving, "
     "side-by-side comparisons, step-by-step processes, and labels appearing exactly when they are discussed. "
     "Include 2-3 custom motion-graphic moments that turn the main concepts into moving diagrams the viewer can "
     "follow at a glance. Integrate any supplemental video or images where they strengthen the explanation, tied "
     "to the narration with light annotations. Use a warm, clear young woman narrator voice unless the user "
     "specifies otherwise, with natural, energetic pacing that leaves the viewer time to read each visual before "
     "the next arrives. Keep on-screen text minimal and concise, place it in safe, non-overlapping areas of a "
     "standard 16:9 frame unless the user names another aspect ratio, and never let it become a duplicate "
     "transcript of the narration. Follow this suggested structure: 0-5s a hook; 5-15s the main thesis, subject, "
     "or system; 15-30s the first major section, with bounding-box popouts and animated callouts; 30-45s the "
     "second major section, with custom motion graphics or another popout; 45-55s the key takeaway and how the "
     "pieces connect; 55-60s the broader significance or practical implication, stated accurately. Prioritize "
     "clarity, visual storytelling, strong pacing, and faithful interpretation of the PDF."},
    {"/download", "arrow.down.circle.fill", "Downloads an Instagram Reel, TikTok, or YouTube video given a URL",
     "Download the referenced Instagram Reel, TikTok, or YouTube video for me using the `social_video` terminal-mode "
     "tool (URL in, signed video URL out). Use the URL exactly as provided; don't rewrite or strip query params. Once "
     "the tool returns, unless I've given you further instructions in this message, just add the downloaded video to "
     "the project's assets so I can review it — do not place it on the timeline, re-encode it, or do any other "
     "editing. If I did give further instructions, follow those after the download completes."},
    {"/animate", "textformat.abc.dottedunderline", "Convert existing captions into kinetic typography",
     "Take my existing captions and text and convert them into animated kinetic typography. Emphasize key words with "
     "scale, color, or timing hits synced to the audio. Keep the animation tasteful and readable — the text should "
     "still be easy to follow, not a distraction. Match the energy and pacing of the underlying content. In Final "
     "Cut workspaces, do not stop after saving generated media under assets/. Make the result visible in Final Cut: "
     "use an FCPXML proposal when placing it on the timeline, or add the generated file to the active Final Cut "
     "Event when the user only wants a reusable browser asset."},
    {"/compact", "rectangle.compress.vertical", "Remove dead space from draft",
     "Remove global dead space from the draft timeline. Use your judgement to close up gaps and compact where "
     "intended, but don't mess up any segments or tracks that are currently intentionally aligned."},
    {"/prompt", "paintbrush.fill", "Make a prompt for image/video gen",
     "Give me a detailed, high-quality prompt that would be suitable for a generative image/video model for the "
     "given concept. Do not take any other actions — just produce the prompt."},
    {"/coach", "film", "Social media coaching & ideation",
     "I would like to either chat about social media concepts, ideate over a script, or get feedback on my video. "
     "Please fully load as much of the social media coaching skills as you can."},
    {"/zooms", "magnifyingglass", "Add pro zooms & transitions",
     "Add professional-quality zooms and transitions to my draft. Make sure they are fitting given the content and "
     "vibe of the draft."},
    {"/graphic", "sparkles", "Make a motion graphic animation",
     "Create a motion graphic animation fitting the brief. Design intentional timing, layout, and easing — not "
     "generic slide-ins. Keep composition clean and readable, and match the visual tone of the surrounding draft if "
     "one exists. In Final Cut workspaces, do not stop after saving generated media under assets/. Make the result "
     "visible in Final Cut: use an FCPXML proposal when placing it on the timeline, or add the generated file to the "
     "active Final Cut Event when the user only wants a reusable browser asset."},
    {"/vfx", "wand.and.stars", "Add generative AI VFX transitions & effects",
     "Add VFX transitions and effects made with generative AI to key moments in the video — entrances, reveals, "
     "emotional peaks, or scene changes. Prefer Kling as the generative model for these VFX shots unless I've asked "
     "for something different — it tends to give the best motion quality and prompt adherence for this kind of work. "
     "Use effects sparingly at moments that earn the impact; don't blanket the whole timeline. Match the style and "
     "energy of the content."},
    {"/music", "music.note", "Add fitting background music", "Add background music that's suitable given the draft."},
    {"/voiceover", "mic.fill", "Narrate from script with voice clone",
     "Given the script (serialized to file under scripts dir; pick the latest if I don't otherwise specify which) "
     "please use my voiceclone to make a voiceover and apply captions."},
    {"/remember", "pin.fill", "Save a preference or note",
     "Be certain to remember this by adding appropriate notes to the user directory."},
};

// Up to (not including) the first whitespace character; the whole text when it has none.
qsizetype commandTokenLength(const QString &text)
{
    // Any whitespace ends the token, a tab or a line break as well as a space: "/clip my video"
    // gives 5, and so does "/clip" followed by a new line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace())
            return i;
    }
    return text.size();
}

} // namespace

const QList<SlashCommandDefinition> &SlashCommandRegistry::all()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the list is never changed afterwards, so the returned reference stays usable and can be read
    // without a lock.
    static const QList<SlashCommandDefinition> definitions = [] {
        QList<SlashCommandDefinition> built;
        for (const Entry &entry : kEntries) {
            built.append({QString::fromUtf8(entry.command), QString::fromUtf8(entry.blurb),
                          QString::fromUtf8(entry.instruction), true});
        }
        return built;
    }();
    return definitions;
}

const QList<SlashCommandDefinition> &SlashCommandRegistry::visibleCommands()
{
    // Calls all() while it is being initialised, and mentionItems() calls this method in the same
    // way. The dependency runs in one direction only; all() must not call back into either, since
    // re-entering a static's own initialisation is undefined.
    static const QList<SlashCommandDefinition> visible = [] {
        QList<SlashCommandDefinition> built;
        for (const SlashCommandDefinition &definition : all()) {
            if (definition.isVisible)
                built.append(definition);
        }
        return built;
    }();
    return visible;
}

const QList<MentionItem> &SlashCommandRegistry::mentionItems()
{
    static const QList<MentionItem> items = [] {
        QList<MentionItem> built;
        // Each mentionItem() call draws a new random id, which is why the finished items are kept
        // rather than made again on request.
        for (const SlashCommandDefinition &definition : visibleCommands())
            built.append(mentionItem(definition));
        return built;
    }();
    return items;
}

QString SlashCommandRegistry::iconName(const QString &command)
{
    // The comparison is exact and case-sensitive, without the trimming and lower-casing of
    // definition(): "/clip" gives "scissors", while "/Clip" or "clip" gets the fallback.
    for (const Entry &entry : kEntries) {
        if (command == QLatin1String(entry.command))
            return QString::fromUtf8(entry.icon);
    }
    return QStringLiteral("command");
}

// Makes a separate item on each call: two calls with the same definition differ in their id. Code
// that needs a stable id has to take the item from mentionItems().
MentionItem SlashCommandRegistry::mentionItem(const SlashCommandDefinition &definition)
{
    MentionItem item;
    item.id = QUuid::createUuid();
    item.type.value = MentionItemType::SlashCommand{definition};
    // Drops the leading slash, so "/clip" is shown as "clip". The full command remains in the
    // definition stored in the item's type.
    item.displayName = definition.command.mid(1);
    item.iconName = iconName(definition.command);
    item.tintColor = QColor(191, 90, 242); // the platform's purple in the dark appearance the editor draws in
    item.isEnabled = true;
    return item;
}

// Matches the whole text, not a prefix: "  /CLIP " finds "/clip", but "/clip my video" finds
// nothing. Callers with a full message must therefore cut out the first token first.
std::optional<SlashCommandDefinition> SlashCommandRegistry::definition(const QString &text)
{
    const QString typed = Text::trimmingWhitespaceAndNewlines(text).toLower();
    if (!typed.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Searches all commands, not just the visible ones, so a definition marked as not visible
    // would still work when typed.
    for (const SlashCommandDefinition &entry : all()) {
        if (entry.command == typed)
            return entry;
    }
    return std::nullopt;
}

// Splits the message once, at the end of its first token, and builds both texts from the same two
// pieces. An unknown command such as "/clips" gives nothing, because the token must match in full.
std::optional<SlashCommandRegistry::Expansion> SlashCommandRegistry::expand(const QString &message)
{
    // A message with a space before the slash is ordinary text here. definition() would trim that
    // space away, so the test has to be made on the message itself.
    if (!message.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const qsizetype tokenLength = commandTokenLength(message);
    const auto found = definition(message.left(tokenLength).toLower());
    if (!found)
        return std::nullopt;
    // Trims only the ends; line breaks and repeated spaces inside the user's text are kept.
    const QString rest = Text::trimmingWhitespaceAndNewlines(message.mid(tokenLength));
    Expansion expansion;
    // "/CLIP   make it short" becomes "/clip make it short": the table's spelling, one space, then
    // the trimmed rest. A command alone gets no trailing space.
    expansion.displayText = rest.isEmpty() ? found->command : found->command + QLatin1Char(' ') + rest;
    // The line breaks just inside the tags are part of the format. stripSystemInstruction()
    // searches for each tag together with its line break, so the two methods must change together.
    expansion.agentPrompt = kOpenTag + QLatin1Char('\n') + found->systemInstruction + QLatin1Char('\n') + kCloseTag;
    // Without further text the prompt ends at the closing tag. Otherwise the rest starts on a line
    // of its own, outside the block.
    if (!rest.isEmpty())
        expansion.agentPrompt += QLatin1Char('\n') + rest;
    return expansion;
}

// Gives nothing unless the prompt starts with a complete block whose content equals a table
// instruction. The result is the form that expand() puts in displayText, so the user's original
// letter case and spacing around the command do not come back.
std::optional<QString> SlashCommandRegistry::stripSystemInstruction(const QString &prompt)
{
    const QString opening = kOpenTag + QLatin1Char('\n');
    if (!prompt.startsWith(opening))
        return std::nullopt;
    // Takes the first closing tag after the opening one. A closing tag that the user typed in the
    // rest comes later and stays part of that rest.
    const qsizetype closing = prompt.indexOf(QLatin1Char('\n') + kCloseTag, opening.size());
    if (closing < 0)
        return std::nullopt;
    const QString instruction = prompt.mid(opening.size(), closing - opening.size());
    // The comparison covers the entire instruction, so a block with any other content between the
    // tags is not taken for a command.
    for (const SlashCommandDefinition &entry : all()) {
        if (entry.systemInstruction != instruction)
            continue;
        // `closing` is the position of the line break before the tag, hence the extra 1. For
        // "/remember" the opening takes 21 characters and the instruction 78, so `closing` is 99
        // and the rest starts at 99 + 1 + 21 = 121. A prompt without a rest is exactly 121 long,
        // and mid() then gives an empty string.
        const QString rest = Text::trimmingWhitespaceAndNewlines(prompt.mid(closing + 1 + kCloseTag.size()));
        return rest.isEmpty() ? entry.command : entry.command + QLatin1Char(' ') + rest;
    }
    return std::nullopt;
}

// Uses the same token rule and lookup as expand(), but builds no prompt and leaves the remaining
// text alone. "/Clip my video" gives "/clip" and " my video", with the space kept, so joining the
// two parts restores the message apart from the command's letter case.
std::optional<QPair<QString, QString>> SlashCommandRegistry::registeredCommandPrefix(const QString &message)
{
    if (!message.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const qsizetype tokenLength = commandTokenLength(message);
    const auto found = definition(message.left(tokenLength));
    if (!found)
        return std::nullopt;
    return QPair<QString, QString>(found->command, message.mid(tokenLength));
}

} // namespace quorvel
