# Reference values of ORDERED;Keep/;Res/;Prob under the extreme-value and Gompertz links, from
# MASS::polr (methods "cloglog" and "loglog") on MASS housing expanded to one row per respondent
# (the data of make_ordered_oracle.R). Run: Rscript make_ordered_link_predictions_oracle.R >
# ordered_link_predictions_reference.txt
# Per link: the outcome of the largest probability (;Keep), that probability (;Res) and the
# probability of the observed outcome (;Prob), for the rows 1, 169, 337, ... (every 168th) and
# summed over all rows.
suppressMessages(library(MASS))
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
y <- as.integer(h$Sat) - 1
X <- cbind(inflm = as.numeric(h$Infl == "Medium"), inflh = as.numeric(h$Infl == "High"),
           apart = as.numeric(h$Type == "Apartment"), atrium = as.numeric(h$Type == "Atrium"),
           terrace = as.numeric(h$Type == "Terrace"), conth = as.numeric(h$Cont == "High"))
d <- data.frame(X, sat = factor(y, ordered = TRUE))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# MASS::polr, script make_ordered_link_predictions_oracle.R, data MASS housing (1,681 rows)\n")
f <- sat ~ inflm + inflh + apart + atrium + terrace + conth
for (link in c("cloglog", "loglog")) {
  fit <- polr(f, data = d, method = link, control = list(reltol = 1e-14, maxit = 1000))
  P <- predict(fit, type = "probs")
  rows <- seq(1, length(y), by = 168)
  keep <- max.col(P, ties.method = "first") - 1
  res <- apply(P, 1, max)
  prob <- P[cbind(seq_along(y), y + 1)]
  out(paste0(link, ".keep.rows"), keep[rows])
  out(paste0(link, ".res.rows"), res[rows])
  out(paste0(link, ".prob.rows"), prob[rows])
  out(paste0(link, ".res.sum"), sum(res))
  out(paste0(link, ".prob.sum"), sum(prob))
  out(paste0(link, ".logl"), logLik(fit)[1])
}
