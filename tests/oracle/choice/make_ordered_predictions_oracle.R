# Reference values of ORDERED's kept predictions (;Keep, ;Res, ;Prob) on the MASS housing
# survey (as in make_ordered_oracle.R): the logistic ordered model with the scale exp(g conth)
# by ordinal::clm; for each respondent the most probable satisfaction (0-2), its probability
# and the probability of the observed one.
# Run: Rscript make_ordered_predictions_oracle.R > ordered_predictions_reference.txt
suppressMessages({ library(MASS); library(ordinal) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
y <- as.integer(h$Sat) - 1
X <- data.frame(inflm = as.numeric(h$Infl == "Medium"), inflh = as.numeric(h$Infl == "High"),
                apart = as.numeric(h$Type == "Apartment"), atrium = as.numeric(h$Type == "Atrium"),
                terrace = as.numeric(h$Type == "Terrace"), conth = as.numeric(h$Cont == "High"))
d <- data.frame(X, sat = factor(y, ordered = TRUE))
fit <- clm(sat ~ inflm + inflh + apart + atrium + terrace + conth, scale = ~conth, data = d,
           link = "logit", control = clm.control(gradTol = 1e-11, maxIter = 500))
P <- predict(fit, newdata = X, type = "prob")$fit
out("het.class", max.col(P, ties.method = "first") - 1)
out("het.maxprob", apply(P, 1, max))
out("het.prob", fitted(fit))
