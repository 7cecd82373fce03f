// Text tables of the editor page: English, French and Simplified Chinese.
//
// I18N holds the hover-help entries (title t, body b), keyed by parameter ID or by the
// name of a page element; LABELS holds the captions, button faces and accessible names.
// Readouts, units, preset and category names and the plate numbers are never keyed:
// they read the same in every language.
//
// French: a no-break space before ; : ? and between a number and its unit, typographic
// apostrophes. Chinese: full-width punctuation, one plain blank between a Latin or digit
// run and Han text, none between two Han runs.
//
// This module only declares its exports; importing it runs nothing.

export const LANGUAGES = Object.freeze(["en", "fr", "zh-Hans"]);

export const I18N = Object.freeze({
  "settings": {
    "en": { t: "Settings", b: "Choose the language of this hover help, and turn the hover help on or off. Both choices are remembered with the session." },
    "fr": { t: "Réglages", b: "Choisir la langue de ces infobulles et les activer ou les désactiver. Les deux choix sont conservés avec la session." },
    "zh-Hans": { t: "设置", b: "选择这些悬停帮助的语言，并开启或关闭悬停帮助。两项选择都会随会话一起保存。" }
  },
  "lang-select": {
    "en": { t: "Language", b: "The language of this hover help and of the labels on the page. Value readouts and preset names stay in English." },
    "fr": { t: "Langue", b: "La langue de ces infobulles et des libellés de la page. Les valeurs affichées et les noms de préréglages restent en anglais." },
    "zh-Hans": { t: "语言", b: "这些悬停帮助和页面标签的语言。数值读数与预设名称始终保持英文。" }
  },
  "preset-prev": {
    "en": { t: "Previous preset", b: "Load the preset before the current one, in the order of the preset menu." },
    "fr": { t: "Préréglage précédent", b: "Charge le préréglage qui précède l’actuel, dans l’ordre du menu des préréglages." },
    "zh-Hans": { t: "上一个预设", b: "按预设菜单的顺序载入当前预设的前一个。" }
  },
  "preset-next": {
    "en": { t: "Next preset", b: "Load the preset after the current one, in the order of the preset menu." },
    "fr": { t: "Préréglage suivant", b: "Charge le préréglage qui suit l’actuel, dans l’ordre du menu des préréglages." },
    "zh-Hans": { t: "下一个预设", b: "按预设菜单的顺序载入当前预设的后一个。" }
  },
  "preset-select": {
    "en": { t: "Preset", b: "The preset now loaded. Click to open the menu of all presets, grouped by category." },
    "fr": { t: "Préréglage", b: "Le préréglage chargé. Cliquer ouvre le menu de tous les préréglages, classés par catégorie." },
    "zh-Hans": { t: "预设", b: "当前载入的预设。点击打开按类别分组的全部预设菜单。" }
  },
  "preset-save": {
    "en": { t: "Save", b: "Save the current settings as a preset file; a dialog asks for its name." },
    "fr": { t: "Enregistrer", b: "Enregistre les réglages actuels dans un fichier de préréglage\u00A0; une fenêtre demande son nom." },
    "zh-Hans": { t: "保存", b: "将当前设置保存为预设文件；会弹出对话框询问名称。" }
  },
  "preset-load": {
    "en": { t: "Load", b: "Load a preset from a file chosen in a dialog." },
    "fr": { t: "Ouvrir", b: "Charge un préréglage depuis un fichier choisi dans une fenêtre." },
    "zh-Hans": { t: "载入", b: "从对话框中选择的文件载入预设。" }
  },
  "preset-delete": {
    "en": { t: "Delete", b: "Delete the current user preset. Click once to arm it, again to confirm." },
    "fr": { t: "Supprimer", b: "Supprimer le préréglage utilisateur actuel. Un premier clic arme, un second confirme." },
    "zh-Hans": { t: "删除", b: "删除当前的用户预设。第一次点击进入待命，再次点击确认。" }
  },
  "help-toggle": {
    "en": { t: "Hover help", b: "Show a short description when the pointer rests on a control. The setting is remembered with the session." },
    "fr": { t: "Infobulles", b: "Affiche une courte description lorsque le pointeur s’arrête sur une commande. Le réglage est conservé avec la session." },
    "zh-Hans": { t: "悬停帮助", b: "当指针停在某个控件上时显示一段简短说明。该设置会随会话一起保存。" }
  },
  "TAPE_ENABLE": {
    "en": { t: "Tape", b: "Turn the tape family on or off: tape stops and speed changes, dropouts, wow and flutter, and hiss." },
    "fr": { t: "Bande", b: "Active ou coupe la famille bande\u00A0: arrêts et changements de vitesse, pertes de niveau, pleurage et scintillement, souffle." },
    "zh-Hans": { t: "磁带", b: "开启或关闭磁带类故障：停带与变速、信号脱落、抖晃以及嘶声。" }
  },
  "TAPE_PROB": {
    "en": { t: "Probability", b: "The chance that a clock tick starts a tape event." },
    "fr": { t: "Probabilité", b: "La probabilité qu’un coup d’horloge déclenche un incident de bande." },
    "zh-Hans": { t: "概率", b: "每个时钟节拍触发一次磁带事件的概率。" }
  },
  "TAPE_STOP_PROB": {
    "en": { t: "Stop share", b: "Of the tape events, the share that stop the tape; the others change its speed." },
    "fr": { t: "Part d’arrêts", b: "Parmi les incidents de bande, la part qui arrête la bande\u00A0; les autres en changent la vitesse." },
    "zh-Hans": { t: "停带比例", b: "磁带事件中使磁带停转的比例；其余事件改变走带速度。" }
  },
  "TAPE_DROP": {
    "en": { t: "Dropout share", b: "How often a tape event also brings a dropout: a short dip in level with a duller sound." },
    "fr": { t: "Part de pertes", b: "La fréquence à laquelle un incident de bande s’accompagne d’une perte\u00A0: un bref creux de niveau, au son plus terne." },
    "zh-Hans": { t: "脱落比例", b: "磁带事件同时带来信号脱落的频率：电平短暂下陷，声音变闷。" }
  },
  "TAPE_WOW": {
    "en": { t: "Wow & flutter", b: "Slow and fast wavering of the tape speed, heard as a wobble in pitch." },
    "fr": { t: "Pleurage et scintillement", b: "Variations lentes et rapides de la vitesse de la bande, perçues comme une ondulation de hauteur." },
    "zh-Hans": { t: "抖晃", b: "走带速度的慢速与快速波动，听起来像音高在摇摆。" }
  },
  "TAPE_HISS": {
    "en": { t: "Hiss", b: "The level of the tape’s steady background hiss." },
    "fr": { t: "Souffle", b: "Le niveau du souffle continu de la bande." },
    "zh-Hans": { t: "嘶声", b: "磁带持续底噪嘶声的电平。" }
  },
  "TAPE_RAMP": {
    "en": { t: "Stop ramp", b: "How long the tape takes to slow to a halt and to come back up to speed." },
    "fr": { t: "Rampe d’arrêt", b: "Le temps que met la bande à s’arrêter puis à reprendre sa vitesse." },
    "zh-Hans": { t: "停带斜坡", b: "磁带减速停下以及恢复到正常速度所用的时间。" }
  },
  "CD_ENABLE": {
    "en": { t: "CD Skip", b: "Turn the CD family on or off: skips and stuttering loops, mutes, brief muffling and glitches." },
    "fr": { t: "Saut de CD", b: "Active ou coupe la famille CD\u00A0: sauts et boucles bégayantes, silences, brefs étouffements et parasites." },
    "zh-Hans": { t: "CD 跳轨", b: "开启或关闭 CD 类故障：跳轨与卡顿循环、静音、短暂发闷以及数字毛刺。" }
  },
  "CD_PROB": {
    "en": { t: "Probability", b: "The chance that a clock tick starts a CD event." },
    "fr": { t: "Probabilité", b: "La probabilité qu’un coup d’horloge déclenche un incident de CD." },
    "zh-Hans": { t: "概率", b: "每个时钟节拍触发一次 CD 事件的概率。" }
  },
  "CD_SEVERITY": {
    "en": { t: "Severity", b: "How badly the disc misbehaves: higher values bring longer stutters, mutes and harsher glitches." },
    "fr": { t: "Gravité", b: "L’ampleur des défaillances du disque\u00A0: plus la valeur est haute, plus les bégaiements, silences et parasites sont marqués." },
    "zh-Hans": { t: "严重程度", b: "光盘出错的严重程度：数值越高，卡顿、静音越长，毛刺越刺耳。" }
  },
  "CD_SEGMENT": {
    "en": { t: "Loop length", b: "The length of the piece of audio that a stuttering disc repeats." },
    "fr": { t: "Longueur de boucle", b: "La durée du fragment que le disque répète lorsqu’il bégaie." },
    "zh-Hans": { t: "循环长度", b: "光盘卡顿时反复播放的音频片段的长度。" }
  },
  "VINYL_ENABLE": {
    "en": { t: "Vinyl", b: "Turn the vinyl family on or off: groove jumps and locked grooves, clicks and scratches, crackle, wear and warp." },
    "fr": { t: "Vinyle", b: "Active ou coupe la famille vinyle\u00A0: sauts de sillon et sillons fermés, clics et rayures, craquements, usure et voile." },
    "zh-Hans": { t: "黑胶", b: "开启或关闭黑胶类故障：跳槽与锁槽、咔嗒声与划痕、爆裂声、磨损以及翘曲。" }
  },
  "VINYL_PROB": {
    "en": { t: "Probability", b: "The chance that a clock tick starts a vinyl event." },
    "fr": { t: "Probabilité", b: "La probabilité qu’un coup d’horloge déclenche un incident de vinyle." },
    "zh-Hans": { t: "概率", b: "每个时钟节拍触发一次黑胶事件的概率。" }
  },
  "VINYL_RPM": {
    "en": { t: "Speed", b: "The record’s speed in revolutions per minute; locked grooves and warp repeat once per revolution." },
    "fr": { t: "Vitesse", b: "La vitesse du disque en tours par minute\u00A0; sillons fermés et voile se répètent à chaque tour." },
    "zh-Hans": { t: "转速", b: "唱片每分钟的转数；锁槽与翘曲每转重复一次。" }
  },
  "VINYL_POP": {
    "en": { t: "Pops", b: "How many clicks and pops the record throws in." },
    "fr": { t: "Clics", b: "La quantité de clics et de craquements que produit le disque." },
    "zh-Hans": { t: "爆音", b: "唱片产生咔嗒声和爆音的多少。" }
  },
  "VINYL_WEAR": {
    "en": { t: "Wear", b: "How worn the record is: more rumble and crackle, and a duller top end." },
    "fr": { t: "Usure", b: "L’usure du disque\u00A0: davantage de ronronnement et de craquements, des aigus plus ternes." },
    "zh-Hans": { t: "磨损", b: "唱片的磨损程度：隆隆声与爆裂声更多，高频更暗淡。" }
  },
  "VINYL_WARP": {
    "en": { t: "Warp", b: "How warped the record is: a slow swing of pitch once per revolution." },
    "fr": { t: "Voile", b: "Le voile du disque\u00A0: une lente oscillation de hauteur à chaque tour." },
    "zh-Hans": { t: "翘曲", b: "唱片的翘曲程度：每转一圈音高缓慢摆动一次。" }
  },
  "PACKET_ENABLE": {
    "en": { t: "Packet", b: "Turn the packet family on or off: lost frames of a network line, concealed as chosen, with comfort noise." },
    "fr": { t: "Paquets", b: "Active ou coupe la famille paquets\u00A0: trames perdues d’une liaison réseau, masquées au choix, avec bruit de confort." },
    "zh-Hans": { t: "数据包", b: "开启或关闭数据包类故障：网络线路丢失的帧按所选方式隐藏，并可加入舒适噪声。" }
  },
  "PACKET_LOSS": {
    "en": { t: "Loss rate", b: "The share of packets that are lost on the line." },
    "fr": { t: "Taux de perte", b: "La part des paquets perdus sur la ligne." },
    "zh-Hans": { t: "丢包率", b: "线路上丢失的数据包所占的比例。" }
  },
  "PACKET_BURST": {
    "en": { t: "Burstiness", b: "How much the losses cluster: higher values lose packets in longer runs." },
    "fr": { t: "Salves", b: "Le regroupement des pertes\u00A0: plus la valeur est haute, plus les paquets se perdent en longues séries." },
    "zh-Hans": { t: "突发性", b: "丢包的集中程度：数值越高，连续丢失的数据包越多。" }
  },
  "PACKET_CONCEAL": {
    "en": { t: "Concealment", b: "What fills a lost packet: silence, a repeat of the last one, a fading repeat, or a substitute sound." },
    "fr": { t: "Dissimulation", b: "Ce qui remplace un paquet perdu\u00A0: du silence, la répétition du précédent, une répétition qui s’éteint ou un son de substitution." },
    "zh-Hans": { t: "丢包隐藏", b: "用什么填补丢失的数据包：静音、重复上一个包、逐渐衰减的重复，或替代声音。" }
  },
  "PACKET_COMFORT": {
    "en": { t: "Comfort noise", b: "The level of soft noise laid under the line, as phones do to hide dead air." },
    "fr": { t: "Bruit de confort", b: "Le niveau d’un léger bruit placé sous la ligne, comme le font les téléphones pour masquer les blancs." },
    "zh-Hans": { t: "舒适噪声", b: "铺在线路下方的轻柔噪声的电平，就像电话用来掩盖空白那样。" }
  },
  "CODEC_ENABLE": {
    "en": { t: "Codec", b: "Turn the telephone family on or off: the narrow band, μ-law or GSM coding, automatic gain, line noise and mains hum." },
    "fr": { t: "Codec", b: "Active ou coupe la famille téléphone\u00A0: bande étroite, codage μ-law ou GSM, gain automatique, bruit de ligne et ronflette du secteur." },
    "zh-Hans": { t: "编解码", b: "开启或关闭电话类效果：窄频带、μ-law 或 GSM 编码、自动增益、线路噪声以及市电嗡声。" }
  },
  "CODEC_MODE": {
    "en": { t: "Line coding", b: "How the voice band is coded: μ-law like a landline, or GSM like an early mobile phone." },
    "fr": { t: "Codage de ligne", b: "Le codage de la bande vocale\u00A0: μ-law comme une ligne fixe, ou GSM comme un des premiers portables." },
    "zh-Hans": { t: "线路编码", b: "语音频带的编码方式：像固定电话的 μ-law，或像早期手机的 GSM。" }
  },
  "CODEC_MIX": {
    "en": { t: "Blend", b: "How much of the coded telephone sound replaces the signal." },
    "fr": { t: "Dosage", b: "La part du son téléphonique codé qui remplace le signal." },
    "zh-Hans": { t: "混合", b: "编码后的电话声音替换原信号的比例。" }
  },
  "CODEC_AGC": {
    "en": { t: "AGC", b: "How strongly the line’s automatic gain control evens out the level." },
    "fr": { t: "CAG", b: "L’intensité avec laquelle le contrôle automatique de gain de la ligne égalise le niveau." },
    "zh-Hans": { t: "自动增益", b: "线路自动增益控制拉平电平的力度。" }
  },
  "CODEC_MAINS": {
    "en": { t: "Mains", b: "The frequency of the mains hum on the line: 50 Hz or 60 Hz." },
    "fr": { t: "Secteur", b: "La fréquence de la ronflette du secteur sur la ligne\u00A0: 50\u00A0Hz ou 60\u00A0Hz." },
    "zh-Hans": { t: "市电", b: "线路上市电嗡声的频率：50 Hz 或 60 Hz。" }
  },
  "CODEC_NOISE": {
    "en": { t: "Line noise", b: "The level of crackling line noise and mains hum." },
    "fr": { t: "Bruit de ligne", b: "Le niveau des grésillements de la ligne et de la ronflette du secteur." },
    "zh-Hans": { t: "线路噪声", b: "线路噼啪噪声与市电嗡声的电平。" }
  },
  "CRUSH_ENABLE": {
    "en": { t: "Crush", b: "Turn the crusher on or off: lower sample rate and word length, with jitter, envelope and dither." },
    "fr": { t: "Broyage", b: "Active ou coupe le broyeur\u00A0: fréquence d’échantillonnage et résolution réduites, avec gigue, enveloppe et dither." },
    "zh-Hans": { t: "粉碎", b: "开启或关闭粉碎器：降低采样率与位深，并带有时基抖动、包络和抖动噪声。" }
  },
  "CRUSH_BITS": {
    "en": { t: "Bit depth", b: "The word length the signal is cut down to; fewer bits sound grainier." },
    "fr": { t: "Résolution", b: "Le nombre de bits auquel le signal est réduit\u00A0; moins de bits donne un son plus granuleux." },
    "zh-Hans": { t: "位深", b: "信号被截到的字长；位数越少，声音越粗糙。" }
  },
  "CRUSH_RATE": {
    "en": { t: "Sample rate", b: "The sample rate the signal is held down to; lower rates add metallic aliasing." },
    "fr": { t: "Fréquence d’échantillonnage", b: "La fréquence d’échantillonnage imposée au signal\u00A0; plus elle est basse, plus le repliement métallique s’entend." },
    "zh-Hans": { t: "采样率", b: "信号被压低到的采样率；采样率越低，金属感的混叠越明显。" }
  },
  "CRUSH_JITTER": {
    "en": { t: "Jitter", b: "Random wavering of the reduced sample clock." },
    "fr": { t: "Gigue", b: "Variations aléatoires de l’horloge d’échantillonnage réduite." },
    "zh-Hans": { t: "时基抖动", b: "降低后的采样时钟的随机波动。" }
  },
  "CRUSH_ENV_AMT": {
    "en": { t: "Envelope", b: "How the signal’s level moves the bit depth: positive values crush quiet passages harder, negative values loud ones." },
    "fr": { t: "Enveloppe", b: "L’effet du niveau du signal sur la résolution\u00A0: une valeur positive broie davantage les passages calmes, une valeur négative les passages forts." },
    "zh-Hans": { t: "包络", b: "信号电平对位深的影响：正值更狠地粉碎安静段落，负值则粉碎响亮段落。" }
  },
  "CRUSH_DITHER": {
    "en": { t: "Dither", b: "Noise added before the bits are cut, in steps of the smallest bit; it trades distortion for hiss." },
    "fr": { t: "Dither", b: "Un bruit ajouté avant la réduction, mesuré en bit de poids faible\u00A0; il échange la distorsion contre du souffle." },
    "zh-Hans": { t: "抖动噪声", b: "在截位之前加入的噪声，以最低有效位为单位；以嘶声换取更少的失真。" }
  },
  "ROT_ENABLE": {
    "en": { t: "Rot", b: "Turn rot on or off: samples corrupted as 16-bit words, held frozen or garbled into noise." },
    "fr": { t: "Pourriture", b: "Active ou coupe la pourriture\u00A0: échantillons corrompus comme des mots de 16\u00A0bits, figés ou brouillés en bruit." },
    "zh-Hans": { t: "腐蚀", b: "开启或关闭腐蚀：把采样当作 16 位字加以损坏，冻结住或搅成噪声。" }
  },
  "ROT_PROB": {
    "en": { t: "Probability", b: "The chance that a clock tick starts a rot event." },
    "fr": { t: "Probabilité", b: "La probabilité qu’un coup d’horloge déclenche un incident de pourriture." },
    "zh-Hans": { t: "概率", b: "每个时钟节拍触发一次腐蚀事件的概率。" }
  },
  "ROT_DEPTH": {
    "en": { t: "Flip severity", b: "How many and how high the bits are that a rot event flips." },
    "fr": { t: "Gravité des inversions", b: "Le nombre et le poids des bits qu’un incident de pourriture inverse." },
    "zh-Hans": { t: "翻转强度", b: "腐蚀事件翻转的比特数量及其位置高低。" }
  },
  "ROT_STICK": {
    "en": { t: "Sticky share", b: "Of the rot events, the share that freeze the decoder on one value." },
    "fr": { t: "Part figée", b: "Parmi les incidents de pourriture, la part qui fige le décodeur sur une valeur." },
    "zh-Hans": { t: "卡滞比例", b: "腐蚀事件中让解码器卡在某个数值上的比例。" }
  },
  "ROT_GARBLE": {
    "en": { t: "Garble share", b: "Of the rot events, the share that decode a stretch wrongly, into noise at the signal’s own level." },
    "fr": { t: "Part brouillée", b: "Parmi les incidents de pourriture, la part qui décode mal un passage, en bruit au niveau du signal." },
    "zh-Hans": { t: "乱码比例", b: "腐蚀事件中把一段错误解码成噪声的比例，噪声电平与信号本身相同。" }
  },
  "clockModeSeg": {
    "en": { t: "Clock", b: "What drives the event clock: the host’s tempo (Sync) or a free rate of its own (Free)." },
    "fr": { t: "Horloge", b: "Ce qui cadence les incidents\u00A0: le tempo de l’hôte (Sync) ou une fréquence libre (Libre)." },
    "zh-Hans": { t: "时钟", b: "驱动事件时钟的方式：跟随宿主速度（同步）或使用自身的自由速率（自由）。" }
  },
  "CLOCK_SYNC_DIV": {
    "en": { t: "Division", b: "The note length between two clock ticks when the clock follows the host’s tempo." },
    "fr": { t: "Division", b: "La valeur de note entre deux coups d’horloge lorsque l’horloge suit le tempo de l’hôte." },
    "zh-Hans": { t: "分割", b: "时钟跟随宿主速度时两次节拍之间的音符时值。" }
  },
  "viewFree": {
    "en": { t: "Free rate", b: "Clock ticks per second when the clock runs free." },
    "fr": { t: "Fréquence libre", b: "Le nombre de coups d’horloge par seconde lorsque l’horloge est libre." },
    "zh-Hans": { t: "自由速率", b: "时钟自由运行时每秒的节拍数。" }
  },
  "seedRo": {
    "en": { t: "Seed", b: "The number from which every random event is drawn; the same seed gives the same faults again." },
    "fr": { t: "Graine", b: "Le nombre dont découlent tous les incidents aléatoires\u00A0; la même graine redonne les mêmes défauts." },
    "zh-Hans": { t: "种子", b: "所有随机事件由此数字生成；相同的种子会再现相同的故障。" }
  },
  "diceBtn": {
    "en": { t: "Reseed", b: "Draw a new seed at random, for a different run of faults." },
    "fr": { t: "Nouvelle graine", b: "Tire une nouvelle graine au hasard, pour une autre série de défauts." },
    "zh-Hans": { t: "重新播种", b: "随机抽取一个新种子，得到另一组故障。" }
  },
  "edgeBtn": {
    "en": { t: "Hard edges", b: "When lit, jumps and switches happen at once, without their crossfades and fades." },
    "fr": { t: "Fronts francs", b: "Allumé, les sauts et les bascules se font d’un coup, sans fondus enchaînés ni fondus." },
    "zh-Hans": { t: "硬边缘", b: "点亮时，跳转和切换立即发生，不再使用交叉淡化与淡入淡出。" }
  },
  "MIX": {
    "en": { t: "Mix", b: "The balance between the clean signal and the degraded one." },
    "fr": { t: "Mélange", b: "L’équilibre entre le signal intact et le signal dégradé." },
    "zh-Hans": { t: "混合", b: "原始信号与劣化信号之间的比例。" }
  }
});

export const LABELS = Object.freeze({
  "label.save": { "en": { t: "Save" }, "fr": { t: "Enreg." }, "zh-Hans": { t: "保存" } },
  "label.load": { "en": { t: "Load" }, "fr": { t: "Ouvrir" }, "zh-Hans": { t: "载入" } },
  "label.delete": { "en": { t: "Delete" }, "fr": { t: "Suppr." }, "zh-Hans": { t: "删除" } },
  "ui.confirm": { "en": { t: "Confirm?" }, "fr": { t: "Confirmer\u00A0?" }, "zh-Hans": { t: "确认？" } },
  "ui.on": { "en": { t: "On" }, "fr": { t: "Marche" }, "zh-Hans": { t: "开" } },
  "ui.off": { "en": { t: "Off" }, "fr": { t: "Arrêt" }, "zh-Hans": { t: "关" } },
  "label.plate": {
    "en": { t: "A Catalogue of Failing Media · Plate XLVII" },
    "fr": { t: "Catalogue des supports défaillants · Pl. XLVII" },
    "zh-Hans": { t: "失效媒介图录 · 图版 XLVII" }
  },
  "label.capTape": { "en": { t: "— Tape" }, "fr": { t: "— Bande" }, "zh-Hans": { t: "— 磁带" } },
  "label.capCd": { "en": { t: "— CD Skip" }, "fr": { t: "— Saut de CD" }, "zh-Hans": { t: "— CD 跳轨" } },
  "label.capVinyl": { "en": { t: "— Vinyl" }, "fr": { t: "— Vinyle" }, "zh-Hans": { t: "— 黑胶" } },
  "label.capPacket": { "en": { t: "— Packet" }, "fr": { t: "— Paquets" }, "zh-Hans": { t: "— 数据包" } },
  "label.capCodec": { "en": { t: "— Codec" }, "fr": { t: "— Codec" }, "zh-Hans": { t: "— 编解码" } },
  "label.capCrush": { "en": { t: "— Crush" }, "fr": { t: "— Broyage" }, "zh-Hans": { t: "— 粉碎" } },
  "label.capRot": { "en": { t: "— Rot" }, "fr": { t: "— Pourriture" }, "zh-Hans": { t: "— 腐蚀" } },
  "label.capGlobal": {
    "en": { t: "— Global · Clock & Provenance" },
    "fr": { t: "— Global · Horloge et provenance" },
    "zh-Hans": { t: "— 全局 · 时钟与来源" }
  },
  "label.prob": { "en": { t: "Prob" }, "fr": { t: "Prob." }, "zh-Hans": { t: "概率" } },
  "label.stop": { "en": { t: "Stop" }, "fr": { t: "Arrêt" }, "zh-Hans": { t: "停带" } },
  "label.drop": { "en": { t: "Drop" }, "fr": { t: "Perte" }, "zh-Hans": { t: "脱落" } },
  "label.wow": { "en": { t: "Wow" }, "fr": { t: "Pleur." }, "zh-Hans": { t: "抖晃" } },
  "label.hiss": { "en": { t: "Hiss" }, "fr": { t: "Souffle" }, "zh-Hans": { t: "嘶声" } },
  "label.ramp": { "en": { t: "Ramp" }, "fr": { t: "Rampe" }, "zh-Hans": { t: "斜坡" } },
  "label.severity": { "en": { t: "Severity" }, "fr": { t: "Gravité" }, "zh-Hans": { t: "严重度" } },
  "label.segment": { "en": { t: "Segment" }, "fr": { t: "Segment" }, "zh-Hans": { t: "片段" } },
  "label.speed": { "en": { t: "Speed" }, "fr": { t: "Vitesse" }, "zh-Hans": { t: "转速" } },
  "label.pop": { "en": { t: "Pop" }, "fr": { t: "Clics" }, "zh-Hans": { t: "爆音" } },
  "label.wear": { "en": { t: "Wear" }, "fr": { t: "Usure" }, "zh-Hans": { t: "磨损" } },
  "label.warp": { "en": { t: "Warp" }, "fr": { t: "Déform." }, "zh-Hans": { t: "扭曲" } },
  "label.loss": { "en": { t: "Loss" }, "fr": { t: "Perte" }, "zh-Hans": { t: "丢包" } },
  "label.burst": { "en": { t: "Burst" }, "fr": { t: "Salves" }, "zh-Hans": { t: "突发" } },
  "label.conceal": { "en": { t: "Conceal" }, "fr": { t: "Dissim." }, "zh-Hans": { t: "隐藏" } },
  "label.comfort": { "en": { t: "Comfort" }, "fr": { t: "Confort" }, "zh-Hans": { t: "舒适" } },
  "label.line": { "en": { t: "Line" }, "fr": { t: "Ligne" }, "zh-Hans": { t: "线路" } },
  "label.blend": { "en": { t: "Blend" }, "fr": { t: "Dosage" }, "zh-Hans": { t: "混合" } },
  "label.agc": { "en": { t: "AGC" }, "fr": { t: "CAG" }, "zh-Hans": { t: "自动增益" } },
  "label.mains": { "en": { t: "Mains" }, "fr": { t: "Secteur" }, "zh-Hans": { t: "市电" } },
  "label.noise": { "en": { t: "Noise" }, "fr": { t: "Bruit" }, "zh-Hans": { t: "噪声" } },
  "label.bits": { "en": { t: "Bits" }, "fr": { t: "Bits" }, "zh-Hans": { t: "位深" } },
  "label.rate": { "en": { t: "Rate" }, "fr": { t: "Fréq." }, "zh-Hans": { t: "速率" } },
  "label.jitter": { "en": { t: "Jitter" }, "fr": { t: "Gigue" }, "zh-Hans": { t: "时基抖动" } },
  "label.env": { "en": { t: "Env" }, "fr": { t: "Env." }, "zh-Hans": { t: "包络" } },
  "label.dither": { "en": { t: "Dither" }, "fr": { t: "Dither" }, "zh-Hans": { t: "抖动噪声" } },
  "label.depth": { "en": { t: "Depth" }, "fr": { t: "Prof." }, "zh-Hans": { t: "深度" } },
  "label.sticky": { "en": { t: "Sticky" }, "fr": { t: "Figé" }, "zh-Hans": { t: "卡滞" } },
  "label.garble": { "en": { t: "Garble" }, "fr": { t: "Brouill." }, "zh-Hans": { t: "乱码" } },
  "label.silence": { "en": { t: "Silence" }, "fr": { t: "Silence" }, "zh-Hans": { t: "静音" } },
  "label.repeat": { "en": { t: "Repeat" }, "fr": { t: "Répét." }, "zh-Hans": { t: "重复" } },
  "label.decay": { "en": { t: "Decay" }, "fr": { t: "Déclin" }, "zh-Hans": { t: "衰减" } },
  "label.substitute": { "en": { t: "Substitute" }, "fr": { t: "Substit." }, "zh-Hans": { t: "替代" } },
  "label.sync": { "en": { t: "Sync" }, "fr": { t: "Sync" }, "zh-Hans": { t: "同步" } },
  "label.free": { "en": { t: "Free" }, "fr": { t: "Libre" }, "zh-Hans": { t: "自由" } },
  "label.oneBar": { "en": { t: "1 bar" }, "fr": { t: "1 mes." }, "zh-Hans": { t: "1 小节" } },
  "label.splices": { "en": { t: "Splices" }, "fr": { t: "Collures" }, "zh-Hans": { t: "接缝" } },
  "label.hardEdges": { "en": { t: "Hard Edges" }, "fr": { t: "Fronts francs" }, "zh-Hans": { t: "硬边缘" } },
  "label.annotRevQuantum": { "en": { t: "rev. quantum" }, "fr": { t: "pas d’un tour" }, "zh-Hans": { t: "按转计量" } },
  "label.annotPackets": { "en": { t: "20 ms packets" }, "fr": { t: "paquets de 20\u00A0ms" }, "zh-Hans": { t: "20 ms 数据包" } },
  "label.annotHum": { "en": { t: "hum + harmonics" }, "fr": { t: "ronflette + harm." }, "zh-Hans": { t: "嗡声 + 谐波" } },
  "label.annotSplices": { "en": { t: "crossfades bypassed when lit" }, "fr": { t: "sans fondus si allumé" }, "zh-Hans": { t: "点亮时跳过交叉淡化" } },
  "label.annotRot": {
    "en": { t: "bit flips · sticky decode · wrong-decode stretches" },
    "fr": { t: "bits inversés · décodage figé · passages mal décodés" },
    "zh-Hans": { t: "比特翻转 · 解码卡滞 · 错误解码片段" }
  },
  "aria.presetBrowse": { "en": { t: "Browse presets" }, "fr": { t: "Parcourir les préréglages" }, "zh-Hans": { t: "浏览预设" } },
  "aria.presets": { "en": { t: "Presets" }, "fr": { t: "Préréglages" }, "zh-Hans": { t: "预设" } },
  "aria.langSelect": { "en": { t: "Interface language" }, "fr": { t: "Langue de l’interface" }, "zh-Hans": { t: "界面语言" } },
  "aria.helpToggle": { "en": { t: "Toggle hover help" }, "fr": { t: "Activer ou désactiver les infobulles" }, "zh-Hans": { t: "开关悬停帮助" } }
});

// Which element carries which tip: [selector, key] or [selector, key, wrapper]; with a
// wrapper the tip goes on the nearest enclosing element matching it, so that the whole
// control cell (caption, control and readout) answers to the pointer.
export const TIP_BINDINGS = Object.freeze([
  ["#gear-btn", "settings"],
  ["#lang-select", "lang-select"],
  ["#preset-prev", "preset-prev"],
  ["#preset-next", "preset-next"],
  ["#preset-select", "preset-select"],
  ["#preset-save", "preset-save"],
  ["#preset-load", "preset-load"],
  ["#preset-delete", "preset-delete"],
  ["#help-toggle", "help-toggle"],
  ['[data-param="TAPE_ENABLE"]', "TAPE_ENABLE"],
  ['[data-param="TAPE_PROB"]', "TAPE_PROB", ".ctl"],
  ['[data-param="TAPE_STOP_PROB"]', "TAPE_STOP_PROB", ".ctl"],
  ['[data-param="TAPE_DROP"]', "TAPE_DROP", ".ctl"],
  ['[data-param="TAPE_WOW"]', "TAPE_WOW", ".ctl"],
  ['[data-param="TAPE_HISS"]', "TAPE_HISS", ".ctl"],
  ['[data-param="TAPE_RAMP"]', "TAPE_RAMP", ".ctl"],
  ['[data-param="CD_ENABLE"]', "CD_ENABLE"],
  ['[data-param="CD_PROB"]', "CD_PROB", ".ctl"],
  ['[data-param="CD_SEVERITY"]', "CD_SEVERITY", ".ctl"],
  ['[data-param="CD_SEGMENT"]', "CD_SEGMENT", ".ctl"],
  ['[data-param="VINYL_ENABLE"]', "VINYL_ENABLE"],
  ['[data-param="VINYL_PROB"]', "VINYL_PROB", ".ctl"],
  ['[data-param="VINYL_RPM"]', "VINYL_RPM", ".ctl"],
  ['[data-param="VINYL_POP"]', "VINYL_POP", ".ctl"],
  ['[data-param="VINYL_WEAR"]', "VINYL_WEAR", ".ctl"],
  ['[data-param="VINYL_WARP"]', "VINYL_WARP", ".ctl"],
  ['[data-param="PACKET_ENABLE"]', "PACKET_ENABLE"],
  ['[data-param="PACKET_LOSS"]', "PACKET_LOSS", ".ctl"],
  ['[data-param="PACKET_BURST"]', "PACKET_BURST", ".ctl"],
  ['[data-param="PACKET_CONCEAL"]', "PACKET_CONCEAL", ".ctl"],
  ['[data-param="PACKET_COMFORT"]', "PACKET_COMFORT", ".ctl"],
  ['[data-param="CODEC_ENABLE"]', "CODEC_ENABLE"],
  ['[data-param="CODEC_MODE"]', "CODEC_MODE", ".ctl"],
  ['[data-param="CODEC_MIX"]', "CODEC_MIX", ".ctl"],
  ['[data-param="CODEC_AGC"]', "CODEC_AGC", ".ctl"],
  ['[data-param="CODEC_MAINS"]', "CODEC_MAINS", ".ctl"],
  ['[data-param="CODEC_NOISE"]', "CODEC_NOISE", ".ctl"],
  ['[data-param="CRUSH_ENABLE"]', "CRUSH_ENABLE"],
  ['[data-param="CRUSH_BITS"]', "CRUSH_BITS", ".ctl"],
  ['[data-param="CRUSH_RATE"]', "CRUSH_RATE", ".ctl"],
  ['[data-param="CRUSH_JITTER"]', "CRUSH_JITTER", ".ctl"],
  ['[data-param="CRUSH_ENV_AMT"]', "CRUSH_ENV_AMT", ".ctl"],
  ['[data-param="CRUSH_DITHER"]', "CRUSH_DITHER", ".ctl"],
  ['[data-param="ROT_ENABLE"]', "ROT_ENABLE"],
  ['[data-param="ROT_PROB"]', "ROT_PROB", ".g-group"],
  ['[data-param="ROT_DEPTH"]', "ROT_DEPTH", ".g-group"],
  ['[data-param="ROT_STICK"]', "ROT_STICK", ".g-group"],
  ['[data-param="ROT_GARBLE"]', "ROT_GARBLE", ".g-group"],
  ["#clockModeSeg", "clockModeSeg"],
  ['[data-param="CLOCK_SYNC_DIV"]', "CLOCK_SYNC_DIV"],
  ["#viewFree", "viewFree"],
  ["#seedRo", "seedRo"],
  ["#diceBtn", "diceBtn"],
  ["#edgeBtn", "edgeBtn"],
  ['[data-param="MIX"]', "MIX", ".g-group"]
]);

// Replaces every {name} whose name is a member of vars; a value that is itself a key of
// `table` stands for that entry's title in the same language.
function substitute(text, vars, lang, resolveKey) {
  if (typeof text !== "string") return text;
  return text.replace(/\{([^{}]+)\}/g, (whole, name) => {
    if (!Object.prototype.hasOwnProperty.call(vars, name)) return whole;
    const value = vars[name];
    const resolved = typeof value === "string" ? resolveKey(value, lang) : undefined;
    return resolved !== undefined ? resolved : String(value);
  });
}

function tipTitleOf(key, lang) {
  if (!Object.prototype.hasOwnProperty.call(I18N, key)) return undefined;
  const entry = I18N[key][lang] || I18N[key].en;
  return entry ? entry.t : undefined;
}

export function tr(key, lang, vars) {
  if (!Object.prototype.hasOwnProperty.call(I18N, key)) {
    console.warn("i18n: missing key " + key);
    return { t: key, b: "" };
  }
  const entry = I18N[key][lang] || I18N[key].en;
  if (!vars) return { t: entry.t, b: entry.b };
  return {
    t: substitute(entry.t, vars, lang, tipTitleOf),
    b: substitute(entry.b, vars, lang, tipTitleOf)
  };
}
